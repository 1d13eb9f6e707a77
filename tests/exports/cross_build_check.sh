#!/bin/sh
# A patch built through one build's library applies through the other's: the native libkswdll.so and
# the Windows kswdll.dll (run under Wine) each build a patch with patch_api_client and apply the other's.
#   cross_build_check.sh NATIVE_CLIENT NATIVE_LIBRARY WINE_RUN WINDOWS_CLIENT WINDOWS_DLL
# Exit code 77 (skipped) when the native build is missing.
native=$1 library=$2 run=$3 client=$4 dll=$5
if [ ! -x "$native" ] || [ ! -f "$library" ]; then
  echo "skipped: no native build at $native and $library"
  exit 77
fi
d=$(mktemp -d) || exit 1
trap 'rm -rf "$d"' EXIT
mkdir "$d/native" "$d/windows" "$d/native-applies" "$d/windows-applies" || exit 1
"$native" "$library" "$d/native" >"$d/native.log" || { cat "$d/native.log"; exit 1; }
"$run" "$client" "$dll" "$d/windows" >"$d/windows.log" || { cat "$d/windows.log"; exit 1; }
echo "the Windows build applies the native build's patch:"
"$run" "$client" "$dll" "$d/windows-applies" apply "$d/native/p.ksw" "$d/native/old.bin" "$d/native/new.bin" || exit 1
echo "the native build applies the Windows build's patch:"
"$native" "$library" "$d/native-applies" apply "$d/windows/p.ksw" "$d/windows/old.bin" "$d/windows/new.bin" || exit 1
