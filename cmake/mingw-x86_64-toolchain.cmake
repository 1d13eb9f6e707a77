# Windows (PE) programs for x86-64, made with Debian's mingw-w64 cross compilers (posix threads).
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64-toolchain.cmake
set(KSW_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
