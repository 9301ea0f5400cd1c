#!/bin/sh
# Installs what the build and the tests need, when it is missing.
# Usage: cmake/deps.sh [PACKAGE...]   (default: the packages of the Linux build)
set -eu
packages=${*:-"cmake ninja-build g++ libtsan2 clang-14 libclang-rt-14-dev llvm-14 libgtest-dev libgmock-dev
  libbenchmark-dev nlohmann-json3-dev libcli11-dev libstb-dev zlib1g-dev libpng-dev lib3ds-dev libassimp-dev
  assimp-utils binutils clang-format-14 libtinygltf-dev"}
# The glTF validator of the tests runs on Node.js; a node of another origin
# (with its own npm) is taken as it is.
if [ $# -eq 0 ] && ! { command -v node && command -v npm; } >/dev/null 2>&1; then
  packages="$packages nodejs npm"
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing (run as root, or: sudo apt-get install$missing)" >&2
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq $missing >/dev/null
