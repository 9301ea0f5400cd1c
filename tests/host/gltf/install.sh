#!/bin/sh
# Installs the Khronos glTF validator (npm package gltf-validator, at the
# version pinned by package-lock.json beside this script) and validate.js
# into DEST, for the tests of ruvhost's glTF export (tests/host/npm_ci.sh).
# Usage: tests/host/gltf/install.sh DEST
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
exec sh "$here/../npm_ci.sh" "$here" "$1" gltf-validator validate.js
