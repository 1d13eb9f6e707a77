#include "console_main.h"

#include <cstring>

#include "core/base/wide_string.h"
#include "core/platform/process.h"
#include "core/platform/stop_request.h"
#include "developer_verbs.h"
#include "interfaces/cmdline/command_line.h"

namespace kescon {

namespace {

std::u16string Widen(const char* ansi) {
  const size_t n = std::strlen(ansi);
  if (n == 0) return {};
  // Every byte gives at most one UTF-16 unit.
  std::u16string wide(n + 1, u'\0');
  if (!ConvertAnsiToUnicode(ansi, wide.data(), uint32_t(wide.size()))) return {};
  wide.resize(zkUnicodeStrlen(wide.c_str()));
  return wide;
}

}  // namespace

std::u16string BuildCommandLine(int argc, char** argv) {
  std::u16string line;
  for (int i = 0; i < argc; ++i) {
    const std::u16string arg = Widen(argv[i]);
    if (i) line += u' ';
    if (arg.empty() || arg.find(u' ') != std::u16string::npos) {
      line += u'"' + arg + u'"';
    } else {
      line += arg;
    }
  }
  return line;
}

}  // namespace kescon

int ConsoleMain(int argc, char** argv) {
  ksw::plat::AllowMisalignedAccess();
  int verbExit = 0;
  if (kescon::RunDeveloperVerb(argc, argv, &verbExit)) return verbExit;
  // Ctrl-C stops a command at its next safe point, where it undoes what it began, instead of ending
  // the process in the middle of it.
  ksw::plat::InstallStopHandler();
  // The system's own line keeps every character of the names typed, where the arguments hold only
  // what the ANSI code page can show; without one the line is rebuilt from the arguments.
  if (const char16_t* line = ksw::plat::SystemCommandLine()) return PerformCommandLine(line);
  const std::u16string line = kescon::BuildCommandLine(argc, argv);
  return PerformCommandLine(line.c_str());
}
