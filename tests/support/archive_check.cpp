/*
 * Runs the Python archive checker through the host shell and turns its exit status and output into
 * verdicts. A single-file check takes the exit status directly. A multi-file run splits the output
 * into lines and assigns each line to the file whose path starts it.
 */
#include "support/archive_check.h"

#include <cstdio>

#include "support/test_support.h"

namespace ksw::test {

namespace {

// Runs the checker on the files; its whole output and exit status.
int RunChecker(const std::vector<std::filesystem::path>& archives, std::string* output) {
  const std::filesystem::path checker = std::filesystem::path(KSW_SOURCE_DIR) / "tests" / "format" / "kswcheck.py";
  // -B stops Python writing bytecode files and -S skips importing site.
  std::string command = "python3 -B -S " + HostShellArg(checker);
  for (const auto& a : archives) command += " " + HostShellArg(a);
  return RunHostShell(command, output);
}

}  // namespace

ArchiveVerdict CheckArchive(const std::filesystem::path& archive) {
  ArchiveVerdict v;
  v.exitCode = RunChecker({archive}, &v.output);
  v.valid = v.exitCode == 0;
  return v;
}

std::vector<ArchiveVerdict> CheckArchives(const std::vector<std::filesystem::path>& archives) {
  std::string output;
  const int exitCode = RunChecker(archives, &output);
  std::vector<ArchiveVerdict> verdicts(archives.size());
  // The checker writes one line per file: "<path>: valid container ..." or "kswcheck: <path>: ...".
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    for (size_t i = 0; i < archives.size(); ++i) {
      const std::string p = HostShellPath(archives[i]) + ": ";
      // A later line for the same file overwrites valid and exitCode, but all its lines are kept
      // in its output.
      if (line.rfind(p, 0) == 0 || line.rfind("kswcheck: " + p, 0) == 0) {
        verdicts[i].output += line + "\n";
        verdicts[i].valid = line.rfind(p + "valid container", 0) == 0;
        verdicts[i].exitCode = verdicts[i].valid ? 0 : 1;
      }
    }
    start = end + 1;
  }
  // If the exit status is neither 0 nor 1 (2 when a file is unreadable, -1 when the checker could
  // not run), each file that got no line takes that status and the whole output. With 0 or 1, such
  // a file stays invalid with -1.
  if (exitCode < 0 || exitCode > 1)
    for (auto& v : verdicts)
      if (v.output.empty()) v.exitCode = exitCode, v.output = output;
  return verdicts;
}

ArchiveVerdict CheckArchiveBytes(const std::vector<uint8_t>& bytes) {
  // The bytes are written to a file in a scratch folder, because the checker reads only paths.
  ScratchDir dir;
  const auto path = dir / "archive.ksw";
  WriteFile(path, bytes);
  return CheckArchive(path);
}

}  // namespace ksw::test
