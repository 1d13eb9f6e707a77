#!/usr/bin/env bash
# Compares the names a library exports with the export list: both ways, exactly.
#   check_exports.sh LIBRARY LIST [OBJDUMP]
# An ELF library is read with nm -D; a Windows DLL with objdump -p (its export name table), the objdump of
# its target (x86_64-w64-mingw32-objdump) when given.
set -euo pipefail
lib=$1; list=$2; objdump=${3:-objdump}
want=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$' | sort -u)
if [ "$(head -c 2 "$lib")" = MZ ]; then
  # The lines of the "[Ordinal/Name Pointer] Table" section: "[   n] name".
  have=$("$objdump" -p "$lib" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort -u)
  [ -n "$have" ] || { echo "$lib has no export name table"; exit 1; }
else
  have=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | grep -v '^$' | sort -u)
fi
missing=$(comm -23 <(echo "$want") <(echo "$have"))
extra=$(comm -13 <(echo "$want") <(echo "$have"))
status=0
if [ -n "$missing" ]; then echo "listed but not exported:"; echo "$missing"; status=1; fi
if [ -n "$extra" ]; then echo "exported but not listed:"; echo "$extra"; status=1; fi
[ $status -eq 0 ] && echo "kswdll exports exactly the $(echo "$want" | wc -l) listed names"
exit $status
