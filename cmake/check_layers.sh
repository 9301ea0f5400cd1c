#!/bin/sh
# Checks the includes of the core against its layers (cmake/layers.cmake):
# every include of one of the core's folders is written from the project
# root, never with "../", and names only the layer's own folder or a folder
# it may see.
#   check_layers.sh SOURCE_DIR
set -eu
src=$1
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
allowed() {
  case $1 in
  platform) echo "platform" ;;
  chunk) echo "chunk platform" ;;
  model) echo "model platform" ;;
  parse) echo "parse chunk model platform" ;;
  module) echo "module parse chunk model platform" ;;
  esac
}
for layer in platform chunk model parse module; do
  [ -d "$src/$layer" ] || continue
  ok=$(allowed "$layer")
  for file in $(find "$src/$layer" -name '*.h' -o -name '*.cpp' | sort); do
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r line; do
      target=$(printf '%s\n' "$line" | sed 's/.*include[[:space:]]*"\([^"]*\)".*/\1/')
      where="${file#"$src"/}:${line%%:*}"
      case $target in
      ../*|*/../*)
        echo "$where: \"$target\" climbs with ../; write it from the project root"
        echo bad >"$marker"
        continue ;;
      esac
      top=${target%%/*}
      [ "$top" = "$target" ] && continue  # a file beside the including one
      case " platform chunk model parse module " in
      *" $top "*) ;;
      *) continue ;;  # not a folder of the core
      esac
      case " $ok " in
      *" $top "*) ;;
      *)
        echo "$where: $layer includes \"$target\", from a layer it may not see"
        echo bad >"$marker" ;;
      esac
    done
  done
done
if [ -s "$marker" ]; then
  exit 1
fi
echo "layers: every include of the core stays in its layer or goes down"
