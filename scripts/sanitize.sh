#!/usr/bin/env bash
# Builds the libraries without widgets and their tests under AddressSanitizer
# and UndefinedBehaviorSanitizer (the asan-ubsan preset, in build-asan/) and
# runs those tests once (with the program itself, which some of them start).
# Any report fails the run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMITAG_ASAN_BUILD_DIR:-$here/build-asan}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Test discovery runs the test programs during the build, so the options are
# set before it.
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
cmake --preset asan-ubsan -S "$here" -B "$build" "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" \
  --target lumitag test_annotation test_view test_inference test_tracking test_batch \
  replay_annotation_reader replay_meta_reader replay_coco_reader replay_yolo_label_reader replay_data_yaml_reader \
  replay_summary_reader replay_path_list replay_image_header replay_export_metadata replay_mot_reader
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --label-regex '^core$'
