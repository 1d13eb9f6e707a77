# Compiler settings and helpers shared by every target of the build.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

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
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS unit ENVIRONMENT "KSW_SOURCE_DIR=${PROJECT_SOURCE_DIR};KSW_BUILD_DIR=${PROJECT_BINARY_DIR}"
    TEST_PREFIX "${layer}.")
endfunction()
