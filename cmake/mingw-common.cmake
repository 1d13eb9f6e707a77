# Shared part of the mingw-w64 toolchains: KSW_MINGW_TRIPLET names the target.
# The codec libraries and GoogleTest for the target come from scripts/mingw-libs, which builds them once
# from Debian's source packages into a cache outside the work tree; their prefix is KSW_MINGW_PREFIX
# (cache variable or environment variable), asked of that script when unset ("none": no such prefix,
# for building the libraries themselves).
set(CMAKE_SYSTEM_NAME Windows)
if(KSW_MINGW_TRIPLET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()
set(CMAKE_C_COMPILER ${KSW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KSW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KSW_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${KSW_MINGW_TRIPLET}-objdump)

if(NOT KSW_MINGW_PREFIX AND DEFINED ENV{KSW_MINGW_PREFIX})
  set(KSW_MINGW_PREFIX $ENV{KSW_MINGW_PREFIX})
endif()
if(NOT KSW_MINGW_PREFIX)
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/mingw-libs --print-prefix ${KSW_MINGW_TRIPLET}
    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT IS_DIRECTORY "${prefix}")
    message(FATAL_ERROR "scripts/mingw-libs could not build the libraries for ${KSW_MINGW_TRIPLET}")
  endif()
  set(KSW_MINGW_PREFIX ${prefix} CACHE PATH "Codec libraries and GoogleTest for ${KSW_MINGW_TRIPLET} (scripts/mingw-libs)")
endif()
# try_compile projects read this file again: they get the prefix without asking the script.
set(ENV{KSW_MINGW_PREFIX} ${KSW_MINGW_PREFIX})

set(CMAKE_FIND_ROOT_PATH /usr/${KSW_MINGW_TRIPLET})
if(NOT KSW_MINGW_PREFIX STREQUAL "none")
  list(PREPEND CMAKE_FIND_ROOT_PATH ${KSW_MINGW_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every program links statically: it needs only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
if(NOT KSW_MINGW_TRIPLET MATCHES "^x86_64")
  # A 32-bit program gets 4 GiB of address space under a 64-bit Windows (or Wine) only when it says it
  # can take addresses above 2 GiB: without that, the encoders of a strong patch ratio cannot start.
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--large-address-aware")
endif()
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
