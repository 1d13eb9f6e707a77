// Runs the independent archive checker (tests/format/kswcheck.py) on an archive a test wrote.
//   EXPECT_ARCHIVE_VALID(path);                  // fails the test with the checker's message
//   ksw::test::ArchiveVerdict v = ksw::test::CheckArchive(path);   // v.valid, v.output
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ksw::test {

struct ArchiveVerdict {
  bool valid = false;  // the checker exited with 0
  int exitCode = -1;   // 0 valid, 1 a rule is violated, 2 unreadable; -1 the checker could not run
  std::string output;  // everything the checker printed (its message names the rule and offset)
};

// Checks a container file on disk.
ArchiveVerdict CheckArchive(const std::filesystem::path& archive);
// Checks a container held in memory (for instance the bytes of a virtual file).
ArchiveVerdict CheckArchiveBytes(const std::vector<uint8_t>& bytes);
// Checks many files with one run of the checker; one verdict per file, in order.
std::vector<ArchiveVerdict> CheckArchives(const std::vector<std::filesystem::path>& archives);

inline ::testing::AssertionResult ArchiveIsValid(const ArchiveVerdict& v) {
  if (v.valid) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "kswcheck (exit " << v.exitCode << "): " << v.output;
}

}  // namespace ksw::test

#define EXPECT_ARCHIVE_VALID(path) EXPECT_TRUE(::ksw::test::ArchiveIsValid(::ksw::test::CheckArchive(path)))
#define ASSERT_ARCHIVE_VALID(path) ASSERT_TRUE(::ksw::test::ArchiveIsValid(::ksw::test::CheckArchive(path)))
