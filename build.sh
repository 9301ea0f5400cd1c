#!/bin/sh
# ./build.sh sample   build everything and run ruvhost on the bundled sample
# ./build.sh test     check the layout and the links of the Markdown files, build
#                     and run every test: the normal build, the
#                     sanitizer build, the ThreadSanitizer build of the
#                     tests of importers on several threads, then each extra
#                     stage (fuzzing, the 32-bit build under the sanitizers,
#                     the Windows build under Wine) whose
#                     script is present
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
  # The pages of ruvhost --html are tested in Debian's headless chromium.
  cmake/deps.sh chromium
  cmake/check_format.sh
  cmake/check_links.sh
  configure_and_build release
  logged ctest --preset release -j "$jobs"
  configure_and_build sanitize
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    logged ctest --preset sanitize -j "$jobs"
  # Only the module and the tests of importers on several threads (the build
  # preset's target, the test preset's label). Where the kernel spreads
  # mappings wider than gcc 12's ThreadSanitizer expects (vm.mmap_rnd_bits
  # above 28), the build and the run go without address randomisation,
  # when the machine allows that.
  no_aslr=""
  if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    no_aslr="setarch $(uname -m) -R"
  fi
  $no_aslr cmake --preset tsan >/dev/null
  $no_aslr cmake --build --preset tsan -j "$jobs"
  logged $no_aslr ctest --preset tsan -j "$jobs"
  for stage in fuzz/ci.sh cmake/m32/ci.sh cmake/windows/ci.sh; do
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
