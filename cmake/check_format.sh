#!/bin/sh
# Checks every tracked C++ file against .clang-format; lists the files that
# differ and fails if there are any. Fix them with:
#   clang-format-14 -i $(git ls-files '*.cpp' '*.h')
set -eu
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check_format: $format not found (cmake/deps.sh installs it)" >&2
  exit 1
fi
differing=""
for f in $(git ls-files '*.cpp' '*.h'); do
  "$format" --dry-run -Werror "$f" >/dev/null 2>&1 || differing="$differing $f"
done
if [ -n "$differing" ]; then
  echo "check_format: not in the house layout (.clang-format):" >&2
  for f in $differing; do echo "  $f" >&2; done
  exit 1
fi
echo "check_format: every tracked C++ file is in the house layout"
