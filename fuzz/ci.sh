#!/bin/sh
# The fuzz stage of ./build.sh test: builds the libFuzzer target with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in a build directory of its
# own, writes the seeds, and fuzzes for a bounded time. Fails on any crash,
# leak, sanitizer report, timeout or out-of-memory.
#
#   FUZZ_SECONDS  time limit of each job (default 90)
#   FUZZ_JOBS     parallel jobs (default 1); a long local run, see README.md
#   FUZZ_DIR      build directory (default build/fuzz)
#   FUZZ_CMAKE_ARGS  further configure arguments (cmake/m32/ci.sh gives its
#                 toolchain, for the 32-bit target)
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-90}
jobs=${FUZZ_JOBS:-1}
dir=${FUZZ_DIR:-build/fuzz}

# shellcheck disable=SC2086
CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DIMPORT3DS_FUZZ=ON -DIMPORT3DS_TESTS=OFF -DWERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo ${FUZZ_CMAKE_ARGS:-} >/dev/null
build_jobs=$(nproc 2>/dev/null || echo 2)
[ "$build_jobs" -gt 8 ] && build_jobs=8
cmake --build "$dir" --target import3ds_fuzz import3ds_fuzz_seeds -j "$build_jobs"

mkdir -p "$dir/corpus" "$dir/seeds" "$dir/artifacts"
"$dir/fuzz/import3ds_fuzz_seeds" "$dir/seeds"
# The first directory receives new inputs; the others are read only.
inputs="$dir/corpus $dir/seeds"
if [ -d ../shared/corpus ]; then
  inputs="$inputs ../shared/corpus"
else
  echo "fuzz: ../shared/corpus not found, seeding from the fixtures only"
fi

parallel=""
if [ "$jobs" -gt 1 ]; then
  parallel="-jobs=$jobs -workers=$jobs"
fi
echo "fuzz: $seconds s, $jobs job(s)"
# A block above 32 MiB is refused (null), as a 32-bit host refuses a large
# GlobalAlloc: skips beyond it read through the small block, and the
# sanitizer's shadow bookkeeping for huge blocks does not slow the run.
# shellcheck disable=SC2086
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:max_allocation_size_mb=32 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$dir/fuzz/import3ds_fuzz" -max_total_time="$seconds" -dict=fuzz/3ds.dict -max_len=1048576 \
  -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
  $parallel $inputs
