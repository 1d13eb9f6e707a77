// Helpers of the ZIP tests: running the real ZIP tools, and reading a whole ZIP with our reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interfaces/zip/zip_reader.h"
#include "support/test_support.h"

namespace ksw::test {

// Runs a shell command; its output goes to `log`. Returns the exit status (-1 when it did not exit).
inline int RunTool(const std::string& command, std::string* log = nullptr) { return RunHostShell(command, log); }

// Runs a command that must succeed; the test fails with its output otherwise.
inline std::string MustRun(const std::string& command) {
  std::string log;
  int rc = RunTool(command, &log);
  EXPECT_EQ(rc, 0) << command << "\n" << log;
  return log;
}

inline std::string Quote(const std::filesystem::path& p) { return HostShellArg(p); }

inline bool fs_exists(const char* p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Runs a Python program (text given) with arguments.
inline std::string RunPython(const ScratchDir& dir, const std::string& program, const std::string& args = "") {
  static int counter = 0;
  auto script = dir / ("script" + std::to_string(counter++) + ".py");
  WriteFile(script, program);
  static const std::string python = fs_exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  return MustRun(python + " " + Quote(script) + " " + args);
}

struct ReadEntry {
  ZipEntryInfo64 info{};
  std::string name;
  std::string comment;
  Bytes data;
  int method = -1;
  int level = -1;
  int closeResult = 0;
};

// Reads every entry of an open reader from the first, checking each read and close.
inline std::vector<ReadEntry> ReadAllEntries(ZipReaderHandle* h) {
  std::vector<ReadEntry> all;
  int err = unzGoToFirstFile(h);
  std::vector<uint8_t> buf(70000);
  while (err == kZipOk) {
    ReadEntry e;
    std::vector<char> name(70000), comment(70000);
    EXPECT_EQ(unzGetCurrentFileInfo64(h, &e.info, name.data(), uint32_t(name.size()), nullptr, 0, comment.data(),
                                      uint32_t(comment.size())),
              kZipOk);
    e.name = name.data();
    e.comment = comment.data();
    EXPECT_EQ(unzOpenCurrentFile2(h, &e.method, &e.level, 0), kZipOk) << e.name;
    int n;
    while ((n = unzReadCurrentFile(h, buf.data(), uint32_t(buf.size()))) > 0) e.data.insert(e.data.end(), buf.begin(), buf.begin() + n);
    EXPECT_EQ(n, 0) << e.name;
    EXPECT_EQ(unzeof(h), 1) << e.name;
    e.closeResult = unzCloseCurrentFile(h);
    EXPECT_EQ(e.closeResult, kZipOk) << e.name;
    all.push_back(std::move(e));
    err = unzGoToNextFile(h);
  }
  EXPECT_EQ(err, kZipEndOfList);
  return all;
}

inline std::vector<ReadEntry> ReadAllEntries(const std::filesystem::path& zip) {
  ZipReaderHandle* h = unzOpen64(zip.string().c_str());
  EXPECT_NE(h, nullptr) << zip;
  if (!h) return {};
  auto all = ReadAllEntries(h);
  EXPECT_EQ(unzClose(h), kZipOk);
  return all;
}

inline std::map<std::string, ReadEntry> ByName(std::vector<ReadEntry> entries) {
  std::map<std::string, ReadEntry> m;
  for (auto& e : entries) m[e.name] = std::move(e);
  return m;
}

}  // namespace ksw::test
