#!/bin/sh
# The 32-bit Windows stage of CI: builds the shipped import3ds.dll for
# Microsoft's C++ ABI with clang and lld-link and its Microsoft-ABI test host
# (preset "windows-msvc", build/windows-msvc), then ruvhost.exe and the
# suites with MinGW-w64 (preset "windows", build/windows), and runs all the
# tests under Wine. Installs the compilers and Wine when they are missing.
set -eu
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

now() { date +%s.%N; }
took() {  # label start
  awk -v label="$1" -v s="$2" -v e="$(now)" 'BEGIN { printf "windows: %-10s %6.1f s\n", label, e - s }' | tee -a "$timings"
}
start=$(now)
timings=$(mktemp)

# 1. Tools: a fresh machine needs the i386 architecture for Wine's 32-bit half.
t=$(now)
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
fi
cmake/deps.sh g++-mingw-w64-i686 wine wine32:i386 libgtest-dev libgmock-dev binutils-mingw-w64-i686 \
  mingw-w64-i686-dev libz-mingw-w64-dev clang-14 lld-14 llvm-14
took install "$t"

# 2. Configure both Windows builds: the DLL to ship, in Microsoft's C++ ABI
# (preset windows-msvc, build/windows-msvc), and the MinGW build that runs
# the unit suites and ruvhost.exe under Wine (preset windows).
t=$(now)
cmake --preset windows-msvc >/dev/null
cmake --preset windows >/dev/null
took configure "$t"

# 3. A Wine prefix of our own inside the build tree: no display, no debug
# output, no downloads of Mono or Gecko. One persistent wineserver for the
# build (which runs make_sample.exe to write the bundled sample) and the
# tests, so that no program waits for Wine to start and stop.
export WINEPREFIX="$PWD/build/windows/wine"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineserver=$(command -v wineserver || true)
for candidate in /usr/lib/wine/wineserver32 /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  [ -n "$wineserver" ] && break
  [ -x "$candidate" ] && wineserver=$candidate
done
[ -n "$wineserver" ] || { echo "windows: no wineserver found" >&2; exit 1; }
stop_wine() { "$wineserver" -k 2>/dev/null || true; }
trap 'stop_wine; rm -f "$timings"' EXIT

t=$(now)
mkdir -p "$WINEPREFIX"
"$wineserver" -p
wineboot -i >/dev/null 2>&1
took wine-up "$t"

# 4. Build: the shipped DLL first, since the MinGW ruvhost.exe is tested
# with it too.
t=$(now)
cmake --build --preset windows-msvc -j "$jobs"
took build-msvc "$t"
t=$(now)
cmake --build --preset windows -j "$jobs"
took build "$t"

# 5. The tests, each program started through the emulator (wine).
t=$(now)
status=0
ctest --preset windows-msvc -j "$jobs" || status=$?
took ctest-msvc "$t"
t=$(now)
ctest --preset windows -j "$jobs" || status=$?
took ctest "$t"

t=$(now)
stop_wine
took wine-down "$t"

took total "$start" >/dev/null
echo "windows stage times:"
cat "$timings"
rm -f "$timings"
exit "$status"
