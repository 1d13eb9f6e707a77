#include "support/archive_check.h"

#include <sys/wait.h>

#include <cstdio>

#include "support/test_support.h"

namespace ksw::test {

namespace {

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

}  // namespace

ArchiveVerdict CheckArchive(const std::filesystem::path& archive) {
  ArchiveVerdict v;
  const std::filesystem::path checker = std::filesystem::path(KSW_SOURCE_DIR) / "tests" / "format" / "kswcheck.py";
  const std::string command =
      "python3 -B " + ShellQuote(checker.string()) + " " + ShellQuote(archive.string()) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    v.output = "cannot start the checker";
    return v;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) v.output.append(buffer, n);
  const int status = pclose(pipe);
  v.exitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  v.valid = v.exitCode == 0;
  return v;
}

ArchiveVerdict CheckArchiveBytes(const std::vector<uint8_t>& bytes) {
  ScratchDir dir;
  const auto path = dir / "archive.ksw";
  WriteFile(path, bytes);
  return CheckArchive(path);
}

}  // namespace ksw::test
