# The test harness of the Win32 (winelib) build: GoogleTest and GoogleMock compiled from Debian's sources,
# and the compile mode of the test code.
#
# winelib code is ELF on glibc and libstdc++, which were built for Linux. With _WIN32 defined, libstdc++'s
# headers would switch std::filesystem to its Windows form (wchar_t paths), which the Linux libstdc++ does
# not implement, and GoogleTest would expect the Microsoft C library and 32-bit longs. So the test code
# (GoogleTest, tests/support and the test sources) is compiled with the Windows macros removed: it is a
# POSIX harness inside a Win32 program. The engine it drives is compiled as Win32 code and calls Windows.
add_library(ksw_winelib_harness INTERFACE)
target_compile_options(ksw_winelib_harness INTERFACE
  -U_WIN32 -U_WIN64 -UWIN32 -UWIN64 -U__WIN32 -U__WIN32__ -U__WIN64 -U__WIN64__ -U__WINNT -U__WINNT__)

set(KSW_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
set(src ${KSW_GTEST_SOURCE_DIR})
if(NOT EXISTS ${src}/googletest/src/gtest-all.cc)
  message(FATAL_ERROR "GoogleTest sources not found in ${src} (install the Debian package googletest)")
endif()

find_package(Threads REQUIRED)
add_library(ksw_gtest STATIC ${src}/googletest/src/gtest-all.cc)
target_include_directories(ksw_gtest SYSTEM PUBLIC ${src}/googletest/include)
target_include_directories(ksw_gtest PRIVATE ${src}/googletest)
target_link_libraries(ksw_gtest PUBLIC ksw_winelib_harness Threads::Threads)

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
