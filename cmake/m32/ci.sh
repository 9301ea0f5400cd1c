#!/bin/sh
# The 32-bit Linux stage of ./build.sh test: the DLL's size_t and pointer
# arithmetic is 32-bit, and Wine runs no sanitizer, so the same sources are
# built for i386 Linux (cmake/toolchain-m32.cmake, Debian's multilib
# packages) and run natively:
#   build/m32/sanitize  the module and the unit, module, robustness, corpus,
#                       ruvhost and thread suites with g++ -m32 under
#                       AddressSanitizer and UndefinedBehaviorSanitizer,
#                       as the sanitize preset builds them for x86-64;
#   build/m32/release   the memory bounds (robustness_memory_tests), which
#                       count heap blocks themselves and so run unsanitized;
#   build/m32/fuzz      the libFuzzer target for i386, fuzzed by fuzz/ci.sh
#                       as long as the 64-bit one.
# Installs its packages when they are missing.
set -eu
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
toolchain="$PWD/cmake/toolchain-m32.cmake"

now() { date +%s; }
start=$(now)
step=$start
took() {  # label
  t=$(now)
  times="${times:-}m32: $(printf '%-10s %4d s' "$1" $((t - step)))
"
  step=$t
}

# GoogleTest is built from Debian's sources (googletest), since libgtest-dev's
# libraries are 64-bit; the header-only libraries serve both widths.
cmake/deps.sh cmake ninja-build g++ gcc-multilib g++-multilib lib32stdc++-12-dev libc6-dev-i386 lib32z1-dev \
  googletest clang-14 libclang-rt-14-dev nlohmann-json3-dev libcli11-dev libstb-dev libtinygltf-dev
took install

configure() {  # folder build-type [cmake arguments...]
  dir=$1 type=$2
  shift 2
  CXX=g++ cmake -S . -B "$dir" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE="$type" -DWERROR=ON \
    "$@" >/dev/null
}

# A skip block of 2 GiB is more than a 32-bit process can map: the
# sanitizer's allocator must refuse it with null, as GlobalAlloc does in a
# 32-bit host, so that the importer reads the rest through its small block.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0

# Only what the suites run is built: the Windows host's dump tests
# (tests/windows/msvc_host) belong to the Windows stage.
configure build/m32/sanitize Debug -DSANITIZE=ON
cmake --build build/m32/sanitize -j "$jobs" --target import3ds unit_tests library_teardown_test module_tests \
  foreign_runtime_host robustness_tests corpus_tests host_tests thread_tests kept_memory_tests ruvhost
took build
ctest --test-dir build/m32/sanitize -j "$jobs" --output-on-failure -E '^canonical_dump' || status=$?
took ctest

configure build/m32/release RelWithDebInfo
cmake --build build/m32/release -j "$jobs" --target robustness_memory_tests
memory=build/m32/release/tests/robustness/robustness_memory_tests
suites=$("$memory" --gtest_list_tests | awk '/^[^ ]/ { printf "%s^%s", sep, $1; sep = "|" }')
ctest --test-dir build/m32/release -j "$jobs" --output-on-failure -R "$suites" || status=$?
took memory

FUZZ_DIR=build/m32/fuzz FUZZ_CMAKE_ARGS="--toolchain $toolchain" fuzz/ci.sh || status=$?
took fuzz

step=$start
took total
printf 'm32 stage times:\n%s' "$times"
exit "$status"
