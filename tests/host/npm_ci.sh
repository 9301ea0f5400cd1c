#!/bin/sh
# Installs the npm packages pinned by SOURCE/package-lock.json, and the
# scripts FILE... of SOURCE, into DEST, for the tests that run on Node.js.
# Node.js and npm come from Debian (cmake/deps.sh) when they are missing.
# A second run with the same lock file installs nothing. PACKAGE is the one
# whose version is reported.
# Usage: tests/host/npm_ci.sh SOURCE DEST PACKAGE [FILE...]
set -eu
[ $# -ge 3 ] || { echo "usage: $0 SOURCE DEST PACKAGE [FILE...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
source=$1
dest=$2
package=$3
shift 3

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  sh "$here/../../cmake/deps.sh" nodejs npm
fi

mkdir -p "$dest"
for file in "$@"; do cp "$source/$file" "$dest/"; done
if [ -f "$dest/node_modules/$package/package.json" ] && cmp -s "$source/package-lock.json" "$dest/package-lock.json"; then
  echo "$package already installed in $dest"
  exit 0
fi
cp "$source/package.json" "$source/package-lock.json" "$dest/"
cd "$dest"
npm ci --no-audit --no-fund --loglevel=error
echo "$package $(node -p "require('$package/package.json').version") installed in $dest"
