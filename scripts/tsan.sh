#!/usr/bin/env bash
# Builds the tests of the program's threads with ThreadSanitizer (clang, the
# tsan preset, in build-tsan/) and runs them: the decode thread and the work
# done ahead (editor ImageLoader, panel prefetch), the model thread (model
# jobs and requests, the panel's model loading and auto-annotation). Any race
# report fails the run. Qt and ONNX Runtime are not built with the sanitizer;
# scripts/tsan.supp names what is reported inside them, and only that.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMITAG_TSAN_BUILD_DIR:-$here/build-tsan}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
export TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0"
export QT_QPA_PLATFORM=offscreen
cmake --preset tsan -S "$here" -B "$build" "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target test_inference test_editor test_app

# The test programs and, in each, the tests that start or use another thread.
runs=(
  "test_inference:ModelJobs.*:ModelRequests.*"
  "test_editor:LoaderFixture.*"
  "test_app:PanelPrefetchTest.*:PanelTest.DemoModels*:PanelTest.MissingModels*:PanelTest.LoadButton*:PanelTest.FailedLoads*:PanelTest.BareModel*:PanelTest.AutoAnnotate*"
)
status=0
for run in "${runs[@]}"; do
  program="${run%%:*}"
  filter="${run#*:}"
  echo "tsan: $program $filter"
  if ! "$build/tests/$program" --gtest_filter="$filter" --gtest_brief=1; then
    echo "tsan: $program failed or reported a race" >&2
    status=1
  fi
done
exit "$status"
