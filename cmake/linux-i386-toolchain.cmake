# The engine and its unit tests as static 32-bit x86 Linux programs (g++ -m32 with Debian's i386
# development packages, multiarch), run natively or under qemu-i386 (Debian's qemu-user): a 4-byte size_t
# with 64-bit file sizes and positions, as in any 32-bit build.
#   cmake -S . -B build-i386 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(OPENSSL_USE_STATIC_LIBS ON)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# Where the kernel runs 32-bit code (-DKSW_I386_NATIVE=ON, which ./test sets after trying a program), the
# programs run directly; elsewhere under qemu-i386.
if(NOT KSW_I386_NATIVE)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
endif()
set(KSW_I386 ON)
