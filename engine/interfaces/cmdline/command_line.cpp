#include "interfaces/cmdline/command_line.h"

#include <string>

#include "core/base/wide_string.h"
#include "interfaces/cmdline/archive_listing.h"
#include "interfaces/cmdline/command_keywords.h"
#include "interfaces/cmdline/command_options.h"
#include "interfaces/cmdline/command_tokenizer.h"
#include "interfaces/cmdline/command_usage.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/cmdline/name_list.h"

namespace ksw::cli {

namespace {

// Archive names this long or longer never get the default extension.
constexpr size_t kNoExtensionLength = 1307;

bool IsRecursionToken(const std::u16string& token) {
  return CompareUnicodeAndAnsiString(token.c_str(), "/r", 0) == 0 ||
         CompareUnicodeAndAnsiString(token.c_str(), "-r", 0) == 0;
}

bool IsDumpCrashToken(const std::u16string& token) {
  return CompareUnicodeAndAnsiString(token.c_str(), "/dumpcrash", 0) == 0 ||
         CompareUnicodeAndAnsiString(token.c_str(), "-dumpcrash", 0) == 0;
}

int Usage() {
  PrintUsage();
  return 1;
}

int RunCommand(Command command, const std::u16string& archive, CommandRun& run) {
  switch (command) {
    case Command::kList:
    case Command::kListComposition:
    case Command::kListWide:
    case Command::kListWideComposition: {
      const bool wide = command == Command::kListWide || command == Command::kListWideComposition;
      const bool composition = command == Command::kListComposition || command == Command::kListWideComposition;
      // A complete listing is a success; an archive that cannot be opened or read is not.
      return ListArchiveContent(archive.c_str(), run.firstVersion, run.lastVersion, run.names, wide, composition) == 0
                 ? 1
                 : 0;
    }
    default:
      Print("command not available in this build\n");
      return 0;
  }
}

// Options and names behind the archive. false when the processor must end with failure.
bool ReadNamesAndOptions(const char16_t* position, Command command, const std::u16string& archive, CommandRun& run) {
  run.expand = GetCommandInfo(command).expandNames;
  if (!GetCanonicalNameInBuffer(archive.c_str(), &run.archivePath)) FreeWideBuffer(&run.archivePath);
  if (AtLineEnd(position)) run.AddNameToken(u"*");
  while (!AtLineEnd(position)) {
    const std::u16string token = NextToken(&position);
    const OptionOutcome outcome = ReadCommandOption(token, &position, run);
    if (outcome == OptionOutcome::kFatal) return false;
    if (outcome == OptionOutcome::kNotOption) run.AddNameToken(token);
  }
  // A list file or a folder that could not be read leaves the names incomplete (already reported):
  // no command works on part of what was asked for.
  return !run.namesIncomplete && run.report.unreadableFolders == 0;
}

}  // namespace

int Process(const char16_t* line) {
  CommandRun run;
  PrintBanner();
  if (!line || !*line) return Usage();
  if (!run.ok()) return 0;
  const char16_t* position = line;
  NextToken(&position);  // the program name
  if (AtLineEnd(position)) return Usage();
  std::u16string token = NextToken(&position);
  if (IsDumpCrashToken(token)) token = NextToken(&position);
  if (AtLineEnd(position)) return Usage();
  if (IsRecursionToken(token)) {
    run.recursion = true;
    token = NextToken(&position);
    if (AtLineEnd(position)) return Usage();
  }
  const Command command = FindCommand(token);
  std::u16string archive;
  if (command != Command::kNone) {
    archive = NextToken(&position);
    if (IsRecursionToken(archive)) {
      run.recursion = true;
      archive = NextToken(&position);
      if (AtLineEnd(position)) return Usage();
    }
    // An empty name stays empty (and is refused below) instead of becoming ".ksw".
    if (!archive.empty() && archive.size() < kNoExtensionLength) AppendDefaultExtension(archive);
  }
  if (command == Command::kNone || archive.empty()) {
    Print("bad command\n");
    PrintUsage();
    return 0;
  }
  if (!ReadNamesAndOptions(position, command, archive, run)) return 0;
  return RunCommand(command, archive, run);
}

}  // namespace ksw::cli

int ProcessCommandLine(const char16_t* commandLine) { return ksw::cli::Process(commandLine); }

int PerformCommandLine(const char16_t* commandLine) { return ProcessCommandLine(commandLine) ? 0 : 1; }
