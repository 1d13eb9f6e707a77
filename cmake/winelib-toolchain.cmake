# The Win32 configuration: the engine, kswdll.dll and the unit tests built as Windows programs with
# Wine's winelib (wineg++/winegcc, winebuild), run under Wine.
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/winelib-toolchain.cmake
#
# winelib code is ELF linked against the Windows API of Wine: the compiler defines _WIN32 and makes wchar_t
# two bytes, the C library stays glibc, and the Debian codec libraries link as they do natively (which
# Windows macros each file sees: KswCommon.cmake). Programs come out as <name>.exe.so, libraries as
# <name>.dll.so; both are loaded by Wine like .exe and .dll files.
set(CMAKE_SYSTEM_NAME Linux)  # what the objects are; KSW_WIN32 says which platform layer they use
set(CMAKE_C_COMPILER winegcc)
set(CMAKE_CXX_COMPILER wineg++)
# The Debian libraries live in the multiarch folders, which CMake does not learn from winegcc.
execute_process(COMMAND gcc -print-multiarch OUTPUT_VARIABLE CMAKE_LIBRARY_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)

# Applied after CMake's platform settings, which would otherwise reset the suffix of programs.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/winelib-rules.cmake)

set(KSW_WIN32 ON CACHE BOOL "Build the Win32 configuration (winelib)" FORCE)

# Tests (and try_run) run their programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run
    --default-prefix=${CMAKE_BINARY_DIR}/wineprefix)
