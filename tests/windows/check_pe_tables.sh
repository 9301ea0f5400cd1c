#!/bin/sh
# Reads the export and import tables of a 32-bit Windows plug-in DLL.
#   check_pe_tables.sh [--gcc-runtime] OBJDUMP DLL                    the DLL must pass
#   check_pe_tables.sh [--gcc-runtime] --expect REASON OBJDUMP DLL    the DLL must fail, for REASON
# A plug-in passes when it exports exactly StaticRuvFactory and
# SourceRuvVersion, both in a data section, imports only KERNEL32.dll (the
# GlobalAlloc, GlobalFree and DisableThreadLibraryCalls of its platform layer
# among them) and msvcrt.dll, so that it loads from any folder with nothing
# beside it, and has a SafeSEH table of its exception handlers.
# --gcc-runtime: the rules of the MinGW build that runs the unit suites under
# Wine instead: the GCC runtime DLLs are allowed, the shared unwinder is
# required, and it has no SafeSEH table.
set -eu

gcc_runtime=0
if [ "${1:-}" = "--gcc-runtime" ]; then
  gcc_runtime=1
  shift
fi
expect=""
if [ "${1:-}" = "--expect" ]; then
  expect=$2
  shift 2
fi
objdump=$1
dll=$2

check() {
  headers=$("$objdump" -p "$dll")
  sections=$("$objdump" -h "$dll")
  printf '%s\n' "$headers" | awk -v sections="$sections" -v gcc_runtime="$gcc_runtime" '
    function hex(s,   i, c, v) {
      v = 0; s = tolower(s)
      for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)); v = v * 16 + c - 1 }
      return v
    }
    function fail(msg) { print "FAIL: " msg; bad = 1 }
    BEGIN {
      allowed["kernel32.dll"] = 1; allowed["msvcrt.dll"] = 1
      if (gcc_runtime) {
        allowed["libgcc_s_dw2-1.dll"] = 1; allowed["libwinpthread-1.dll"] = 1; allowed["libstdc++-6.dll"] = 1
      }
      # Section table: index, name, size, VMA, ... then a line of flags.
      n = split(sections, line, "\n")
      for (i = 1; i <= n; i++) {
        if (split(line[i], f, " ") >= 7 && f[1] ~ /^[0-9]+$/) {
          count++; sname[count] = f[2]; ssize[count] = hex(f[3]); svma[count] = hex(f[4])
          sflags[count] = line[i + 1]; sub(/^[ \t]+/, "", sflags[count])
        }
      }
    }
    /^ImageBase/ { base = hex($2) }
    /^DllCharacteristics/ { characteristics = 1; next }
    characteristics && /^\t\t\t\t\t[A-Z_]+$/ { flag[$1] = 1; next }
    characteristics { characteristics = 0 }
    /^Entry a [0-9a-f]+ [0-9a-f]+ Load Configuration Directory/ { loadconfig = hex($4) }
    /^\tDLL Name:/ { current = tolower($3); imports[current] = 1; next }
    current != "" && /^\t[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/ { calls[current, $3] = 1 }
    /^$/ { current = "" }
    /^Export Address Table -- Ordinal Base/ { inrva = 1; next }
    inrva && /\[ *[0-9]+\] \+base\[ *[0-9]+\]/ {
      idx = $2; sub(/\]/, "", idx); rva[idx + 0] = hex($(NF - 2)); next
    }
    inrva && /^$/ { inrva = 0 }
    /^\[Ordinal\/Name Pointer\] Table/ { innames = 1; next }
    innames && /^\t\[ *[0-9]+\] / {
      # [ord] name: the ordinal indexes the address table.
      line0 = $0; sub(/^\t\[ */, "", line0); ord = line0 + 0; sub(/^[0-9]+\] /, "", line0)
      names[line0] = ord; nexports++; next
    }
    innames && /^$/ { innames = 0 }
    END {
      for (name in names) {
        if (name != "StaticRuvFactory" && name != "SourceRuvVersion") fail("unexpected export " name)
      }
      for (k = 1; k <= 2; k++) {
        want = k == 1 ? "StaticRuvFactory" : "SourceRuvVersion"
        if (!(want in names)) { fail(want " is not exported"); continue }
        at = base + rva[names[want]]; where = ""
        for (i = 1; i <= count; i++) if (at >= svma[i] && at < svma[i] + ssize[i]) where = i
        if (where == "") fail(want " lies in no section")
        else if (sflags[where] ~ /CODE/ || sflags[where] !~ /DATA/)
          fail(want " is not data: it lies in " sname[where] " (" sflags[where] ")")
        else print "export " want ": data in " sname[where]
      }
      for (d in imports) {
        if (!(d in allowed)) fail("imports " d ", which is neither KERNEL32.dll nor msvcrt.dll")
        else print "import " d
      }
      split("GlobalAlloc GlobalFree DisableThreadLibraryCalls", needed, " ")
      for (i = 1; i <= 3; i++)
        if (!(("kernel32.dll", needed[i]) in calls)) fail("does not call " needed[i] " from KERNEL32")
      if (gcc_runtime) {
        if (!("libgcc_s_dw2-1.dll" in imports)) fail("does not import libgcc_s_dw2-1.dll: the unwinder is not shared")
      } else {
        if ("NO_SEH" in flag || loadconfig == 0) fail("no SafeSEH table of exception handlers")
        else print "SafeSEH: load configuration of " loadconfig " bytes"
      }
      if (base == 0 || count == 0 || nexports == 0) fail("could not read the tables")
      exit bad
    }'
}

if [ -z "$expect" ]; then
  check
  exit $?
fi
if output=$(check); then
  printf '%s\n' "$output"
  echo "FAIL: $dll was accepted; expected: $expect"
  exit 1
fi
printf '%s\n' "$output"
case "$output" in
*"FAIL: $expect"*) echo "rejected as expected: $expect" ;;
*) echo "FAIL: rejected, but not for: $expect"; exit 1 ;;
esac
