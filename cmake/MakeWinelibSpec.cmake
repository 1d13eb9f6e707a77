# Turns the export list (one name a line, '#' comments) into a winebuild .spec: every name becomes an
# exported function of kswdll.dll, and nothing else is exported.
file(STRINGS ${IN} lines)
set(body "# Generated from kswdll.exports; edit that list, not this file.\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line)
    string(APPEND body "@ cdecl -norelay ${line}()\n")
  endif()
endforeach()
file(WRITE ${OUT} "${body}")
