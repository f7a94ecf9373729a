#!/usr/bin/env bash
# Sets everything up, builds, and runs every check and test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMITAG_BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
# Slurm and munge for the cluster test (system services left off); only the tests need them.
"$here/scripts/setup-cluster-tests.sh"
# The cheap checks first, so that a formatting slip fails in seconds.
"$here/scripts/check_format.sh"
# The build the tests run (warnings are errors; no benchmarks).
"$here/scripts/build.sh" --ci
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" "$@")
# The libraries without widgets once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the clang build of the fuzz targets and a
# minute of fuzzing for each file reader. clang-tidy over the tree
# (scripts/tidy.py) and the ThreadSanitizer run (scripts/tsan.sh) are scripts of
# their own that do not yet pass over the whole tree: they join this command
# once they do.
"$here/scripts/sanitize.sh"
"$here/scripts/fuzz.sh"
