#!/bin/sh
# Installs the Khronos glTF validator (npm package gltf-validator, at the
# version pinned by package-lock.json beside this script) and validate.js
# into DEST, for the tests of ruvhost's glTF export. Node.js and npm come
# from Debian (cmake/deps.sh) when they are missing. A second run with the
# same lock file installs nothing.
# Usage: tests/host/gltf/install.sh DEST
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
dest=$1

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  sh "$here/../../../cmake/deps.sh" nodejs npm
fi

mkdir -p "$dest"
cp "$here/validate.js" "$dest/"
if [ -f "$dest/node_modules/gltf-validator/package.json" ] && cmp -s "$here/package-lock.json" "$dest/package-lock.json"; then
  echo "gltf-validator already installed in $dest"
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dest/"
cd "$dest"
npm ci --no-audit --no-fund --loglevel=error
echo "gltf-validator $(node -p "require('gltf-validator').version()") installed in $dest"
