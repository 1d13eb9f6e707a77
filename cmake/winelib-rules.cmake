# Output names of the winelib toolchain (see winelib-toolchain.cmake).
set(CMAKE_EXECUTABLE_SUFFIX .exe.so)
# winelib programs are ELF shared objects: their code must be position-independent, not PIE.
set(CMAKE_C_COMPILE_OPTIONS_PIE -fPIC)
set(CMAKE_CXX_COMPILE_OPTIONS_PIE -fPIC)
