#!/usr/bin/env bash
# Sets everything up, builds, and starts Lumitag on the shipped data root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
exec "${LUMITAG_BUILD_DIR:-$here/build}/lumitag" --data-root "$here/data" "$@"
