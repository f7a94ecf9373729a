#!/usr/bin/env bash
# Pre-annotates a large image collection as a Slurm job array: one task per
# share of the images, each task annotating only its own share, with a log and
# a JSON summary of its own.
#
#   sbatch --array=0-<N-1> annotate-array.sbatch LUMITAG DATA_ROOT N PATH... [annotate options]
#
#   LUMITAG    the lumitag program (on a path every node sees)
#   DATA_ROOT  the data root with the default models (or "-" when the options name every model)
#   N          the number of shares; the array's task ids must be 0 to N-1
#   PATH...    image folders and files, followed by any further lumitag annotate options
#              (-r, --overwrite, --detector META, ...)
#
# Environment:
#   LUMITAG_SUMMARY_DIR  where the summaries go (default: lumitag-summaries in the submit folder),
#                        one file per share, share-<K>-of-<N>.json, replaced when a task starts
#                        (it says "running" until the task ends, so a killed task never leaves the
#                        summary of an earlier job)
#   LUMITAG_RUN_ID       the run the summaries belong to (default: the array's job id)
#
# A failed task is run again alone with the first job's id and the same arguments:
#   LUMITAG_RUN_ID=<first job id> sbatch --array=<K> annotate-array.sbatch ...
# its images that were done are skipped (unless --overwrite is given). Combine the summaries with
#   lumitag annotate --merge-summaries lumitag-summaries/share-*-of-<N>.json
# which refuses summaries of other runs (another job, other paths or N) and counts a share whose
# task was killed as unfinished.
#
#SBATCH --job-name=lumitag-annotate
#SBATCH --output=lumitag-annotate-%A_%a.log
#SBATCH --cpus-per-task=1
set -euo pipefail

if [ "$#" -lt 4 ]; then
  echo "usage: sbatch --array=0-<N-1> $0 LUMITAG DATA_ROOT N PATH... [annotate options]" >&2
  exit 2
fi
lumitag="$1"
data_root="$2"
shares="$3"
shift 3

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "annotate-array: not running as a task of a job array (submit with sbatch --array=0-$((shares - 1)))" >&2
  exit 2
fi

summary_dir="${LUMITAG_SUMMARY_DIR:-${SLURM_SUBMIT_DIR:-$PWD}/lumitag-summaries}"
mkdir -p "$summary_dir"

arguments=(--shard "auto/$shares" --threads "${SLURM_CPUS_PER_TASK:-1}"
           --summary-json "$summary_dir/share-${SLURM_ARRAY_TASK_ID}-of-${shares}.json")
if [ -n "${LUMITAG_RUN_ID:-}" ]; then
  arguments+=(--run-id "$LUMITAG_RUN_ID")
fi
if [ "$data_root" != "-" ]; then
  arguments+=(--data-root "$data_root")
fi

echo "annotate-array: job ${SLURM_ARRAY_JOB_ID:-?} task ${SLURM_ARRAY_TASK_ID} on $(hostname), $(date -u +%FT%TZ)"
exec "$lumitag" annotate "${arguments[@]}" "$@"
