#!/bin/sh
# The module must export exactly two data symbols and no function.
set -eu
module=$1
defined=$(nm -D --defined-only "$module" | awk '{print $2, $3}' | sort)
expected="D SourceRuvVersion
D StaticRuvFactory"
if [ "$defined" != "$expected" ]; then
  echo "unexpected dynamic symbols in $module:"
  echo "$defined"
  exit 1
fi
echo "exports: StaticRuvFactory, SourceRuvVersion (data only)"
