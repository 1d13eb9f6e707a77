# Compiler settings and helpers shared by every target of the build.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(KSW_WIN32)
  # winelib (cmake/winelib-toolchain.cmake): wineg++ defines the Windows macros for every file, but the C and
  # C++ libraries and the codec libraries are the Linux ones, whose headers must see the configuration
  # they were built for (bzlib.h, for one, would declare Windows DLL imports; libstdc++ would take the
  # Windows form of std::filesystem). Portable code is therefore compiled without those macros; only the
  # files that call Windows, marked with ksw_windows_code(), get them back.
  set(KSW_WINDOWS_MACROS _WIN32 _WIN64 WIN32 WIN64 __WIN32 __WIN32__ __WIN64 __WIN64__ __WINNT __WINNT__)
  foreach(m ${KSW_WINDOWS_MACROS})
    add_compile_options(-U${m})
  endforeach()
endif()

# ksw_windows_code(<source> ...): sources that include <windows.h> (the Win32 platform layer, Windows-only
# test helpers). In the Win32 configuration they are compiled with the Windows macros.
function(ksw_windows_code)
  if(KSW_WIN32)
    list(TRANSFORM KSW_WINDOWS_MACROS PREPEND "-D" OUTPUT_VARIABLE defines)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${defines}")
  endif()
endfunction()

if(KSW_SANITIZE OR KSW_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KSW_FUZZ)
  # Coverage for the whole engine, not only the fuzz drivers: libFuzzer steers by what the engine executes.
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Readers do not compare stored checksums (core/base/stored_checksums.h): fuzzing reaches behind them.
  add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
endif()

find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
find_package(Threads REQUIRED)

# Libraries the engine calls. kswdll takes zlib as a static archive so that it can export zlib's functions.
set(KSW_CODEC_LIBS BZip2::BZip2 PkgConfig::LZMA PkgConfig::ZSTD PkgConfig::LZ4 OpenSSL::Crypto Threads::Threads)
find_library(KSW_ZLIB_STATIC NAMES libz.a REQUIRED)

# ksw_add_test_dir(<layer> [LIBS ...]): one GoogleTest program per test folder, labelled "unit".
function(ksw_add_test_dir layer)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target test_${layer})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ksw_test_support ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(env "KSW_SOURCE_DIR=${PROJECT_SOURCE_DIR};KSW_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(KSW_WIN32)
    # Under Wine every program start costs a second or so: each test program runs once, whole.
    add_test(NAME ${layer} COMMAND ${target})
    set_tests_properties(${layer} PROPERTIES LABELS unit ENVIRONMENT "${env}")
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS unit ENVIRONMENT "${env}" TEST_PREFIX "${layer}.")
  endif()
endfunction()
