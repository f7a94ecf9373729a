#!/usr/bin/env bash
# Builds the whole tree with clang (the clang preset, in build-fuzz/: every
# library, program, test and benchmark, warnings as errors, so that a clang
# build and the benchmarks are checked without a build of their own), with the
# libFuzzer targets of the file readers, and fuzzes each reader for
# LUMITAG_FUZZ_SECONDS (default 60), starting from the committed corpus. New inputs go to a scratch folder, not into the repository.
# A crash, a leak, a time-out or an out-of-memory fails the run and leaves the
# input that caused it in build-fuzz/findings/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMITAG_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${LUMITAG_FUZZ_SECONDS:-60}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset clang -S "$here" -B "$build" "${launcher[@]}" >/dev/null
readers=(annotation_reader meta_reader)
readers+=(coco_reader yolo_label_reader data_yaml_reader summary_reader path_list image_header export_metadata mot_reader)
cmake --build "$build" --parallel "$(nproc)" --target "${readers[@]/#/fuzz_}"

mkdir -p "$build/findings"
status=0
for reader in "${readers[@]}"; do
  scratch="$(mktemp -d)"
  echo "fuzz: $reader for ${seconds} s"
  # The seed corpus: the reader's own folder under tests/fixtures/corpus (the
  # annotation and meta readers share theirs, both JSON).
  seeds=("$here/tests/fixtures/corpus/$reader")
  case "$reader" in
    annotation_reader | meta_reader) seeds=("$here/tests/fixtures/corpus/annotation" "$here/tests/fixtures/corpus/meta") ;;
    coco_reader | yolo_label_reader | data_yaml_reader) seeds=("$here/tests/fixtures/corpus/dataset") ;;
  esac
  if ! "$build/tests/fuzz/fuzz_$reader" "$scratch" "${seeds[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/findings/$reader-" -print_final_stats=1 >"$build/findings/$reader.log" 2>&1; then
    echo "fuzz: $reader found a fault; see $build/findings/$reader.log" >&2
    tail -n 40 "$build/findings/$reader.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/findings/$reader.log" | sed "s/^/fuzz: $reader: /"
  fi
  rm -rf "$scratch"
done
exit "$status"
