#!/usr/bin/env bash
# The libraries that each program loads when it starts, from its import table: only Windows' known DLLs, which the
# system takes from its own folder whatever lies beside the program. Every other library is loaded at its first
# call, once the program has said that libraries come from the system folder alone.
#   check-imports.sh OBJDUMP PROGRAM...
set -euo pipefail
objdump=$1
shift
known='advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll oleaut32.dll
rpcrt4.dll setupapi.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll'
status=0
for program in "$@"; do
  imports=$("$objdump" -p "$program" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$imports" ] || { echo "FAILED: no import table read from $program" >&2; exit 1; }
  for dll in $imports; do
    if ! grep -qw -- "$dll" <<<"$known"; then
      echo "FAILED: $(basename "$program") loads $dll when it starts" >&2
      status=1
    fi
  done
  echo "$(basename "$program"): $(echo $imports)"
done
exit $status
