# GoogleTest and GoogleMock for the Win32 (winelib) build, compiled from Debian's sources with the winelib
# toolchain. Like all portable code of that build they are compiled without the Windows macros (see
# KswCommon.cmake): the test framework runs on glibc and libstdc++ inside the Win32 test programs.
set(KSW_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
set(src ${KSW_GTEST_SOURCE_DIR})
if(NOT EXISTS ${src}/googletest/src/gtest-all.cc)
  message(FATAL_ERROR "GoogleTest sources not found in ${src} (install the Debian package googletest)")
endif()

find_package(Threads REQUIRED)
add_library(ksw_gtest STATIC ${src}/googletest/src/gtest-all.cc)
target_include_directories(ksw_gtest SYSTEM PUBLIC ${src}/googletest/include)
target_include_directories(ksw_gtest PRIVATE ${src}/googletest)
target_link_libraries(ksw_gtest PUBLIC Threads::Threads)

add_library(ksw_gmock STATIC ${src}/googlemock/src/gmock-all.cc)
target_include_directories(ksw_gmock SYSTEM PUBLIC ${src}/googlemock/include)
target_include_directories(ksw_gmock PRIVATE ${src}/googlemock)
target_link_libraries(ksw_gmock PUBLIC ksw_gtest)

add_library(ksw_gtest_main STATIC ${src}/googletest/src/gtest_main.cc)
target_link_libraries(ksw_gtest_main PUBLIC ksw_gtest)

foreach(lib ksw_gtest ksw_gmock ksw_gtest_main)
  target_compile_options(${lib} PRIVATE -w)
endforeach()

add_library(GTest::gtest ALIAS ksw_gtest)
add_library(GTest::gmock ALIAS ksw_gmock)
add_library(GTest::gtest_main ALIAS ksw_gtest_main)
