#!/bin/sh
# bench/run.sh [--large]
# Builds the benchmarks in build/bench, writes the generated files to
# build/bench-data (1 and 30 MB of each profile; --large adds 300 MB), runs
# every reader on them (and the import on the files of ../shared/corpus,
# when it is there) in one run, measures peak memory of each reader in a
# process of its own, and prints the table (also saved as
# build/bench-data/table.md). Needs libbenchmark-dev, lib3ds-dev,
# libassimp-dev and python3.
set -eu
cd "$(dirname "$0")/.."
sizes="1 30"
[ "${1:-}" = "--large" ] && sizes="1 30 300"
build=build/bench
data=build/bench-data
mkdir -p "$data"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON -DIMPORT3DS_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target bench_generate bench_readers bench_peak_import3ds \
  bench_peak_lib3ds bench_peak_assimp >/dev/null
[ -x "$build/bench/bench_readers" ] || { echo "benchmarks not built: missing libraries?" >&2; exit 1; }

files=""
for profile in typical large chunks; do
  for size in $sizes; do
    file="$data/$profile-$size.3ds"
    if [ ! -f "$file.summary" ] || [ "$build/bench/bench_generate" -nt "$file.summary" ]; then
      "$build/bench/bench_generate" "$profile" "$size" "$file"
    fi
    files="$files $file"
  done
done

# The real files of ../shared/corpus, when that folder is there, make the
# row "corpus": all of them read back to back.
corpus=""
if [ -d ../shared/corpus ]; then
  corpus="--corpus=../shared/corpus"
else
  echo "corpus row skipped: ../shared/corpus is absent" >&2
fi

# shellcheck disable=SC2086
"$build/bench/bench_readers" --benchmark_out="$data/results.json" --benchmark_out_format=json $corpus $files

: > "$data/peak.txt"
for file in $files; do
  for reader in import3ds lib3ds assimp; do
    echo "$reader $(basename "$file" .3ds) $("$build/bench/bench_peak_$reader" "$file")" >> "$data/peak.txt"
  done
done

python3 bench/table.py "$data/results.json" "$data/peak.txt" | tee "$data/table.md"
