#!/bin/sh
# bench/run.sh [--large] [--windows]
# Builds the benchmarks in build/bench, writes the generated files to
# build/bench-data (1 and 30 MB of each profile; --large adds 300 MB), runs
# every reader on them (and the import on the files of ../shared/corpus,
# when it is there) in one run, measures peak memory of each reader in a
# process of its own, and prints the table (also saved as
# build/bench-data/table.md). Needs libbenchmark-dev, lib3ds-dev,
# libassimp-dev and python3. --windows also builds the shipped DLL and its
# bench host (preset windows-msvc, build/windows-msvc) and times the DLL on
# the same files under Wine, on one core (BENCH_CPU, default 2), in a Wine
# prefix of its own (build/bench-wine); its rows follow the table.
set -eu
cd "$(dirname "$0")/.."
sizes="1 30"
windows=""
for arg in "$@"; do
  case $arg in
  --large) sizes="1 30 300" ;;
  --windows) windows=1 ;;
  *) echo "usage: bench/run.sh [--large] [--windows]" >&2; exit 2 ;;
  esac
done
build=build/bench
data=build/bench-data
mkdir -p "$data"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON -DIMPORT3DS_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target bench_generate bench_readers bench_peak_import3ds \
  bench_peak_lib3ds bench_peak_assimp >/dev/null
[ -x "$build/bench/bench_readers" ] || { echo "benchmarks not built: missing libraries?" >&2; exit 1; }
if [ -n "$windows" ]; then
  cmake --preset windows-msvc >/dev/null
  cmake --build --preset windows-msvc -j "${JOBS:-8}" --target bench_dll >/dev/null
fi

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

dll_args=""
if [ -n "$windows" ]; then
  host=build/windows-msvc/bench/windows/bench_dll.exe
  plugin=build/windows-msvc/tests/windows/msvc/plugins/import3ds.dll
  export WINEPREFIX="$PWD/build/bench-wine" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$WINEPREFIX"
  wineserver -p 2>/dev/null || true  # one persistent server for the runs below
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineboot -i >/dev/null 2>&1
  pin=""
  command -v taskset >/dev/null && pin="taskset -c ${BENCH_CPU:-2}"
  # One row a label; the corpus row is its files, sorted by path. Wine maps
  # / to a drive root, so absolute paths serve as they are.
  : > "$data/dll-list.txt"
  for file in $files; do printf '%s\t%s\n' "$(basename "$file" .3ds)" "$PWD/$file" >> "$data/dll-list.txt"; done
  if [ -n "$corpus" ]; then
    find ../shared/corpus -type f -iname '*.3ds' | LC_ALL=C sort | while read -r file; do
      printf 'corpus\t%s\n' "$(realpath "$file")"
    done >> "$data/dll-list.txt"
  fi
  $pin wine "$host" time "$plugin" "$data/dll-list.txt" > "$data/dll-times.txt"
  : > "$data/dll-peak.txt"
  for file in $files; do
    echo "dll $(basename "$file" .3ds) $(wine "$host" peak "$plugin" "$PWD/$file")" >> "$data/dll-peak.txt"
  done
  # The first import of a process (its module loaded, nothing imported yet)
  # and the release of its importer: five processes a file.
  : > "$data/dll-first.txt"
  for file in $files; do
    for run in 1 2 3 4 5; do
      echo "$(basename "$file" .3ds) $($pin wine "$host" first "$plugin" "$PWD/$file")" >> "$data/dll-first.txt"
    done
  done
  dll_args="$data/dll-times.txt $data/dll-peak.txt $data/dll-first.txt"
fi

# shellcheck disable=SC2086
python3 bench/table.py "$data/results.json" "$data/peak.txt" $dll_args | tee "$data/table.md"
