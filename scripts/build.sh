#!/usr/bin/env bash
# Configures and builds Lumitag in build/ (after scripts/setup.sh) with the
# dev preset: warnings are errors, benchmarks included. With --ci, the ci
# preset in the same folder: the same build without the benchmarks, which is
# what the test command runs (the clang build of scripts/fuzz.sh compiles the
# benchmarks). Both share one folder and one set of compile flags, so moving
# between them rebuilds nothing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMITAG_BUILD_DIR:-$here/build}"
preset=dev
if [ "${1:-}" = "--ci" ]; then
  preset=ci
fi
# ccache, when present, keeps rebuilds of unchanged files cheap across clones.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset "$preset" -S "$here" -B "$build" "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
