# Compiler settings and helpers shared by every target of the build.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# 64-bit file positions in the C library's files (off_t, fseeko, ftello) also on 32-bit and Windows builds.
add_compile_definitions(_FILE_OFFSET_BITS=64)

if(WIN32)
  # The Windows (PE) build, made with the mingw-w64 cross compilers (cmake/mingw-*-toolchain.cmake).
  set(KSW_WIN32 ON)
  # <windows.h> without min/max macros and the rarely used parts (bzlib.h includes it).
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN LZMA_API_STATIC)
  # Tests (and try_run) run the programs under Wine (scripts/wine-run).
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run)
  endif()
else()
  set(KSW_WIN32 OFF)
endif()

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

# Under Wine and under the sanitizers a program start is dear (Wine's start-up; the sanitizers' set-up and
# the leak check at exit, about half a second of processor time): there each unit-test program runs whole,
# in this many parts.
set(KSW_TEST_SHARDS 3 CACHE STRING "Parts each unit-test program runs in under Wine and under the sanitizers")

find_package(Threads REQUIRED)
if(KSW_WIN32)
  # Static codec libraries from scripts/mingw-libs (KSW_MINGW_PREFIX, set by the toolchain) and zlib from
  # Debian's libz-mingw-w64-dev; the digests come from Windows' CNG (bcrypt).
  foreach(lib z bz2 lzma zstd lz4)
    find_library(KSW_MINGW_LIB_${lib} NAMES lib${lib}.a REQUIRED)
  endforeach()
  find_path(KSW_MINGW_INCLUDE NAMES lzma.h REQUIRED)
  include_directories(SYSTEM ${KSW_MINGW_INCLUDE})
  set(KSW_ZLIB_STATIC ${KSW_MINGW_LIB_z})
  set(KSW_CODEC_LIBS ${KSW_MINGW_LIB_bz2} ${KSW_MINGW_LIB_lzma} ${KSW_MINGW_LIB_zstd} ${KSW_MINGW_LIB_lz4}
      bcrypt Threads::Threads)
else()
  if(KSW_I386)
    # cmake/linux-i386-toolchain.cmake: static programs, from the static libraries only.
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  endif()
  find_package(PkgConfig REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(BZip2 REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
  # Libraries the engine calls. kswdll takes zlib as a static archive so that it can export zlib's functions.
  set(KSW_CODEC_LIBS BZip2::BZip2 PkgConfig::LZMA PkgConfig::ZSTD PkgConfig::LZ4 OpenSSL::Crypto Threads::Threads)
  find_library(KSW_ZLIB_STATIC NAMES libz.a REQUIRED)
endif()

# ksw_test_optimisation(<target>): in the optimised builds, test code is compiled with -O1; the engine it
# tests keeps the build's optimisation. Most of a test file's compile time went to optimising the code of
# GoogleTest's expanded macros.
function(ksw_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
endfunction()

# ksw_test_unity(<target>): a test program's sources compiled together, KSW_TEST_UNITY_BATCH files to a
# unit (0, the default: the whole program in one unit, which built the test programs in about half the
# processor time of one unit per file; a small batch rebuilds less after editing one test file). Each unit
# parses the headers and generates the code of GoogleTest's templates once for all its files. Test files
# are written for it: a helper two of them share lives once in a header, helpers that differ have
# distinct names, and a fixture in an anonymous namespace has its tests in there too.
set(KSW_TEST_UNITY_BATCH 0 CACHE STRING "Test source files compiled as one unit (0: the whole test program)")
function(ksw_test_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KSW_TEST_UNITY_BATCH})
endfunction()

# ksw_test_compile_settings(<target>): how a test program of ksw_add_test_dir is compiled: with -O1 as
# above, and with one precompiled header of GoogleTest and the standard headers that every such program
# shares (made by the first of them, used by the others; their compile options are the same).
function(ksw_test_compile_settings target)
  get_property(owner GLOBAL PROPERTY KSW_TEST_PCH_OWNER)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <string> <vector> <functional>
                                                <filesystem> <algorithm> <cstring> <cstdio> <cstdint>)
    set_property(GLOBAL PROPERTY KSW_TEST_PCH_OWNER ${target})
  endif()
  ksw_test_optimisation(${target})
  ksw_test_unity(${target})
endfunction()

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
  ksw_test_compile_settings(${target})
  set(env "KSW_SOURCE_DIR=${PROJECT_SOURCE_DIR};KSW_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(KSW_WIN32 OR KSW_SANITIZE)
    # Where a program start is dear, a test discovery run too: each test program runs whole, in
    # KSW_TEST_SHARDS parts (GoogleTest's sharding) that ctest runs side by side.
    foreach(shard RANGE 1 ${KSW_TEST_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${layer}.${shard} COMMAND ${target})
      set_tests_properties(${layer}.${shard} PROPERTIES LABELS unit TIMEOUT 1500 ENVIRONMENT
        "${env};GTEST_TOTAL_SHARDS=${KSW_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS unit ENVIRONMENT "${env}" TEST_PREFIX "${layer}.")
  endif()
endfunction()
