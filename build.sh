#!/bin/sh
# ./build.sh sample   build everything and run ruvhost on the bundled sample
# ./build.sh test     build and run every test: the normal build, the
#                     sanitizer build, then each extra stage (fuzzing, the
#                     Windows build under Wine) whose script is present
set -eu
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {  # preset
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

case "${1:-}" in
sample)
  cmake/deps.sh
  configure_and_build release
  build/release/ruvhost --png build/release/sample.png build/release/sample/sample.3ds
  echo "preview written to build/release/sample.png"
  ;;
test)
  cmake/deps.sh
  configure_and_build release
  ctest --preset release -j "$jobs"
  configure_and_build sanitize
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --preset sanitize -j "$jobs"
  for stage in fuzz/ci.sh cmake/windows/ci.sh; do
    if [ -x "$stage" ]; then
      echo "== $stage"
      "./$stage"
    fi
  done
  ;;
*)
  echo "usage: $0 sample|test" >&2
  exit 2
  ;;
esac
