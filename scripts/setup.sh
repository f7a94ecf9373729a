#!/usr/bin/env bash
# Makes a fresh Debian 12 machine ready to build, run and test Lumitag.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ort_version="1.30.0"
ort_prefix="${ONNXRUNTIME_ROOT:-$here/third_party/onnxruntime}"

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools qtbase5-private-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libopencv-videoio-dev libopencv-video-dev libyaml-cpp-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  python3-onnx python3-numpy xvfb xauth xdotool libxcb1-dev dpkg-dev ccache
  clang clang-format clang-tidy libclang-rt-14-dev
)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  log="$(mktemp)"
  if ! { "${sudo_cmd[@]}" apt-get update -qq && DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" \
         apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "setup: package installation failed" >&2
    exit 1
  fi
  rm -f "$log"
fi

# ONNX Runtime is not packaged for Debian 12. An installed one (Debian 13's
# libonnxruntime-dev) is used as it is; otherwise a project-local prefix gets
# the shared library from the npm package and the headers from Debian 13.
if [ -f /usr/lib/x86_64-linux-gnu/cmake/onnxruntime/onnxruntimeConfig.cmake ] \
   || [ -f "$ort_prefix/lib/libonnxruntime.so.1" -a -f "$ort_prefix/include/onnxruntime_cxx_api.h" ]; then
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$ort_prefix/lib" "$ort_prefix/include"

if [ ! -f "$ort_prefix/lib/libonnxruntime.so.1" ]; then
  echo "setup: fetching the ONNX Runtime $ort_version shared library"
  (cd "$work" && npm pack --silent "onnxruntime-node@$ort_version" >/dev/null)
  tar -xzf "$work/onnxruntime-node-$ort_version.tgz" -C "$work" package/bin/napi-v6/linux/x64/libonnxruntime.so.1
  cp "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$ort_prefix/lib/"
  ln -sf libonnxruntime.so.1 "$ort_prefix/lib/libonnxruntime.so"
fi

if [ ! -f "$ort_prefix/include/onnxruntime_cxx_api.h" ]; then
  echo "setup: fetching the ONNX Runtime headers"
  mkdir -p "$work/apt/lists/partial" "$work/apt/parts" "$work/apt/archives/partial"
  echo "deb http://deb.debian.org/debian trixie main" > "$work/apt/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
            -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache::Archives=$work/apt/archives"
            -o "APT::Get::List-Cleanup=0" -o "APT::Sandbox::User=root")
  apt-get "${apt_opts[@]}" update -qq
  (cd "$work" && apt-get "${apt_opts[@]}" download libonnxruntime-dev >/dev/null)
  dpkg-deb -x "$work"/libonnxruntime-dev_*.deb "$work/dev"
  hdr="$(dirname "$(find "$work/dev" -name onnxruntime_cxx_api.h | head -n 1)")"
  cp "$hdr"/*.h "$ort_prefix/include/"
fi
echo "setup: ONNX Runtime ready in $ort_prefix"
