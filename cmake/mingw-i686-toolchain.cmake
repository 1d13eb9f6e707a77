# Windows (PE32) programs for 32-bit x86, made with Debian's mingw-w64 cross compilers (posix threads).
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-toolchain.cmake
set(KSW_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
