#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMITAG_BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
# Slurm and munge for the cluster test (system services left off); only the tests need them.
"$here/scripts/setup-cluster-tests.sh"
"$here/scripts/build.sh"
"$here/scripts/check_format.sh"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" "$@")
# The libraries without widgets once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a minute of fuzzing for each file reader.
"$here/scripts/sanitize.sh"
"$here/scripts/fuzz.sh"
