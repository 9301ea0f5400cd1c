#!/bin/sh
# cmake/check_layers.sh turns away what breaks the layers, and only that:
# each case is a tiny tree with one include.
#   check_layers_test.sh CHECK_LAYERS_SH
set -eu
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
run() {  # expected(pass|fail) layer include
  rm -rf "$work/tree"
  mkdir -p "$work/tree/$2"
  printf '#include "%s"\n' "$3" >"$work/tree/$2/file.cpp"
  if sh "$check" "$work/tree" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" = "$1" ]; then
    echo "ok: $2 including \"$3\": $got"
  else
    echo "FAILED: $2 including \"$3\": expected $1, got $got"; cat "$work/out"; failed=$((failed + 1))
  fi
}
run pass module parse/readers.h
run pass parse chunk/chunk_cursor.h
run pass parse model/mesh.h
run pass model platform/ulx_coredll.h
run pass chunk beside.h
run fail model parse/readers.h
run fail chunk model/mesh.h
run fail model chunk/chunk_cursor.h
run fail parse module/scene_importer.h
run fail platform model/mesh.h
run fail parse ../module/scene_importer.h
run fail model ../platform/ulx_coredll.h
[ "$failed" -eq 0 ]
