#!/bin/sh
# Installs playwright-core (at the version pinned by package-lock.json beside
# this script) and check_pages.mjs into DEST, for the tests of ruvhost's
# pages (tests/host/npm_ci.sh). It drives Debian's chromium, which
# ./build.sh test installs (cmake/deps.sh chromium); it downloads no browser.
# Usage: tests/host/html/install.sh DEST
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
exec sh "$here/../npm_ci.sh" "$here" "$1" playwright-core check_pages.mjs
