#!/bin/sh
# Compiles the canonical dump writer as the freestanding Windows host does
# (clang for i686-pc-windows-msvc, no C++ library, no exceptions, no RTTI)
# and checks what the object needs from outside: nothing but memcpy and
# memset, which msvcrt.dll gives, and _fltused, the marker that any use of
# floating point refers to (platform/win/msvc_runtime.cpp defines it).
#
#   check_freestanding.sh CLANG NM SOURCE WORKDIR
#
# The writer includes only <cstdint> and <cstddef> of the C++ library; the
# host interfaces add <cstring> and <type_traits>. All four are replaced here
# by a few lines over the compiler's own freestanding C headers, so no C++
# library's headers are seen at all. Exit status 77: no usable compiler.
set -eu
clang=$1 nm=$2 source=$3 work=$4
dir=$(dirname "$source")

# Only these includes, in the writer's own files.
bad=$(grep -h '^[[:space:]]*#[[:space:]]*include' "$dir/canonical_dump.h" "$dir/canonical_dump.cpp" |
  grep -v -e '<cstdint>' -e '<cstddef>' -e '"tests/windows/msvc_host/canonical_dump.h"' \
    -e '"platform/host/interfaces.h"' || true)
if [ -n "$bad" ]; then
  echo "FAIL: the writer includes more than <cstdint> and <cstddef>:"
  echo "$bad"
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/include"
cat > "$work/include/cstdint" <<'EOF'
#pragma once
#include <stdint.h>
namespace std { using ::int32_t; using ::uint32_t; using ::int64_t; using ::uint64_t; using ::uint8_t; using ::uint16_t; using ::uintptr_t; }
EOF
cat > "$work/include/cstddef" <<'EOF'
#pragma once
#include <stddef.h>
namespace std { using ::size_t; using ::ptrdiff_t; }
EOF
cat > "$work/include/cstring" <<'EOF'
#pragma once
#include <stddef.h>
extern "C" int memcmp(const void*, const void*, size_t);
namespace std { using ::memcmp; }
EOF
cat > "$work/include/type_traits" <<'EOF'
#pragma once
namespace std { template <class T> inline constexpr bool is_standard_layout_v = __is_standard_layout(T); }
EOF

if ! "$clang" --target=i686-pc-windows-msvc -x c++ -std=c++20 -fsyntax-only - </dev/null >/dev/null 2>&1; then
  echo "SKIPPED: $clang cannot compile for i686-pc-windows-msvc"
  exit 77
fi

for opt in -O0 -O2; do
  object="$work/canonical_dump$opt.obj"
  "$clang" --target=i686-pc-windows-msvc -std=c++20 $opt -ffreestanding -fno-exceptions -fno-rtti -msse2 \
    -nostdinc++ -isystem "$work/include" -I "$dir/../../.." -Wall -Wextra -Wshadow -Werror -c "$source" -o "$object"
  undefined=$("$nm" -u "$object" | awk '{print $NF}' | grep -v -x -e '_memcpy' -e '_memset' -e '__fltused' || true)
  if [ -n "$undefined" ]; then
    echo "FAIL ($opt): the writer refers to symbols outside itself:"
    echo "$undefined"
    exit 1
  fi
  echo "$opt: undefined symbols: $("$nm" -u "$object" | awk '{print $NF}' | tr '\n' ' ')"
done
echo "OK"
