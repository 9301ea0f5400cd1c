#!/bin/sh
# ./build.sh sample   build everything and run ruvhost on the bundled sample
# ./build.sh test     check the layout, build and run every test: the normal build, the
#                     sanitizer build, then each extra stage (fuzzing, the
#                     Windows build under Wine) whose script is present
set -eu
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs a command, keeping its output for the closing count of test results.
logged() {
  status=0
  "$@" >"$log.part" 2>&1 || status=$?
  cat "$log.part"
  cat "$log.part" >>"$log"
  rm -f "$log.part"
  return "$status"
}

# One line for every ctest run together: N passed, N failed, N skipped.
summary() {
  awk '/tests passed, [0-9]+ tests? failed out of/ { total += $NF; failed += $4 }
       /\(Skipped\)$/ { skipped++ }
       END { printf "tests: %d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }' "$log"
}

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
  cmake/check_format.sh
  configure_and_build release
  logged ctest --preset release -j "$jobs"
  configure_and_build sanitize
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    logged ctest --preset sanitize -j "$jobs"
  for stage in fuzz/ci.sh cmake/windows/ci.sh; do
    if [ -x "$stage" ]; then
      echo "== $stage"
      logged "./$stage"
    fi
  done
  summary
  ;;
*)
  echo "usage: $0 sample|test" >&2
  exit 2
  ;;
esac
