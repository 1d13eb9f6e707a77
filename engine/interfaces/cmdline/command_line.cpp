#include "interfaces/cmdline/command_line.h"

#include <string>
#include <vector>

#include "core/base/error_info.h"
#include "core/base/wide_string.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/io/file_names.h"
#include "core/io/file_operations.h"
#include "core/io/file_search.h"
#include "core/io/low_level_file.h"
#include "interfaces/cmdline/archive_damage.h"
#include "core/platform/platform.h"
#include "interfaces/cmdline/command_context.h"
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

// A command word without its archive (or an unrecognised word alone): the usage, and a failure, so a
// script that lost its arguments does not go on as if the command had run.
int UsageFailure() {
  PrintUsage();
  return 0;
}

// A source that is the archive itself (a hard link, another spelling) would be read while the
// archive is rewritten, or truncated by its creation.
bool SourceIsArchive(const std::u16string& archive, const CommandRun& run) {
  const uint32_t count = GetNbElemSA(run.names);
  for (uint32_t i = 0; i < count; ++i) {
    const CommandFileEntry* e = EntryAt(run.names, i);
    if (e->diskPath && IsSameFile(e->diskPath, archive.c_str())) {
      Print("cannot add ");
      PrintWide(e->diskPath);
      Print(": it is the archive itself\n");
      return true;
    }
  }
  return false;
}

bool FileExists(const std::u16string& name) {
  LowLevelHandle* h = OpenLowLevel(name.c_str(), kLowLevelRead, 0, 0, 0, nullptr);
  if (!h) return false;
  LowLevelClose(h, nullptr);
  return true;
}

// A new archive is written under a name of its own beside the final one and takes the final name
// only when the command succeeded, so that a failure leaves an archive of that name as it was.
// Staging files are "<archive>.part<digits>"; those a process left behind when it died are removed
// by the next create of the same archive.
void RemoveStaleStagingFiles(const std::u16string& archiveName) {
  const std::u16string prefix = archiveName + u".part";
  size_t cut = prefix.find_last_of(u"/\\");
  const std::u16string folder = cut == std::u16string::npos ? u"" : prefix.substr(0, cut + 1);
  const std::u16string base = cut == std::u16string::npos ? prefix : prefix.substr(cut + 1);
  FileSearching* search = InitFileSearching((prefix + u"*").c_str());
  if (!search) return;
  std::vector<std::u16string> stale;
  while (const ItemContent* item = GetNextItemContent(search)) {
    if (item->isFolder) continue;
    const std::u16string name = item->name;
    if (name.size() <= base.size() || zkUnicodeStrcmpi(name.substr(0, base.size()).c_str(), base.c_str()) != 0) continue;
    bool digits = true;
    for (size_t i = base.size(); i < name.size(); ++i) digits = digits && name[i] >= u'0' && name[i] <= u'9';
    if (digits) stale.push_back(folder + name);
  }
  CloseFileSearching(search);
  for (const std::u16string& name : stale) MyDeleteFile(name.c_str(), 0);
}

std::u16string StagingName(const std::u16string& archiveName) {
  for (uint32_t k = 0;; ++k) {
    std::u16string name = archiveName + u".part";
    for (char c : std::to_string(k)) name.push_back(char16_t(c));
    if (!FileExists(name)) return name;
  }
}

// "Can't open <archive>", and why when the user can act on it: its name leads to a folder, another
// program holds it, or it cannot be written (read-only attribute, read-only disk) by a command that
// changes it. `err` is the open's error block, or null.
void ReportCannotOpen(const std::u16string& archiveName, const ErrorInfoBlock* err = nullptr, uint32_t mode = 0) {
  Print("Can't open ");
  PrintWide(archiveName);
  const uint32_t code = ksw::ErrorValue(err);
  if (IsFolderName(archiveName.c_str())) {
    Print(": it is a folder\n");
  } else if (code == plat::kErrSharingViolation) {
    Print(": it is in use by another program\n");
  } else if (mode == kZtkModeReadWrite && (code == plat::kErrAccessDenied || code == plat::kErrWriteProtect)) {
    Print(": it is read-only\n");
  } else {
    Print("\n");
  }
}

int RunCommand(const CommandInfo& info, const std::u16string& archiveName, CommandRun& run) {
  CommandContext context{info.command, archiveName, run, nullptr, nullptr};
  // No archive can be read, written or put in the place of a folder: said before anything is written.
  if (info.openMode != kOpenedByHandler && IsFolderName(archiveName.c_str())) {
    ReportCannotOpen(archiveName);
    return 0;
  }
  const bool staged = info.openMode == kZtkModeCreate;
  if (staged) RemoveStaleStagingFiles(archiveName);
  const std::u16string openName = staged ? StagingName(archiveName) : archiveName;
  if (staged) context.stagingName = openName.c_str();
  if (info.openMode != kOpenedByHandler) {
    if (ZtkModeWritable(info.openMode) && SourceIsArchive(archiveName, run)) return 0;
    const ZtkFileParam param{sizeof(ZtkFileParam), info.openMode, openName.c_str()};
    ErrorInfoBlock* err = nullptr;
    if (ZtkFileOpen(&param, &context.archive, &err) != 0 || !context.archive) {
      if (!ReportDamage(archiveName, 0xFFFFFFFFu, &err)) ReportCannotOpen(archiveName, err, info.openMode);
      FreeErrorInfoBlock(err);
      if (staged) MyDeleteFile(openName.c_str(), 0);
      return 0;
    }
    FreeErrorInfoBlock(err);
    ConvertOldDirectoryCommentStorage(context.archive, nullptr);
    const ZtkFeatureParam feature{run.feature[0], run.feature[1], run.feature[2], run.feature[3]};
    SetZtkFeatureParam(context.archive, &feature);
  }
  int result = info.handler(context);
  // A stop that came while the command ran: what it began is undone below (or was by the engine).
  if (Interrupted()) result = 0;
  if (context.archive) {
    ErrorInfoBlock* err = nullptr;
    if (ZtkClose(context.archive, &err) != 0 && result) {
      // The archive's tables could not be written: what the command did is not safely on disk.
      ReportWriteFailure(context, &err);
      result = 0;
    }
    FreeErrorInfoBlock(err);
  }
  if (staged) {
    // The last moment a stop can still leave everything as it was.
    if (Interrupted()) result = 0;
    if (result && !KswReplaceFileFlushed(openName.c_str(), archiveName.c_str(), nullptr)) {
      ReportWriteFailure(context, nullptr);
      result = 0;
    } else if (result) {
      MarkCommitted();
    }
    if (!result) MyDeleteFile(openName.c_str(), 0);
  }
  return result;
}

// Options and names behind the archive. false when the processor must end with failure.
bool ReadNamesAndOptions(const char16_t* position, Command command, const std::u16string& archive, CommandRun& run) {
  run.expand = GetCommandInfo(command).expandNames;
  if (!GetCanonicalNameInBuffer(archive.c_str(), &run.archivePath)) FreeWideBuffer(&run.archivePath);
  if (AtLineEnd(position)) run.AddNameToken(u"*", false);
  while (!AtLineEnd(position)) {
    if (Interrupted()) return false;
    const std::u16string token = NextToken(&position);
    const OptionOutcome outcome = ReadCommandOption(token, &position, run);
    if (outcome == OptionOutcome::kFatal) return false;
    if (outcome == OptionOutcome::kNotOption && run.firstNameToken.empty()) run.firstNameToken = token;
    if (outcome == OptionOutcome::kNotOption) run.AddNameToken(token);
  }
  // A list file or a folder that could not be read leaves the names incomplete (already reported):
  // no command works on part of what was asked for.
  // Two files under one stored name: one would be lost; nothing is written (both were named).
  // A stop asked for while the names were gathered: nothing is written.
  return !run.namesIncomplete && run.report.unreadableFolders == 0 && run.report.clashes == 0 && !Interrupted();
}

// The processor's result once the command has run: a stop and names that matched nothing make it fail.
int Conclude(int result, const CommandRun* run) {
  if (Interrupted()) {
    EndOpenLine();
    Print("interrupted\n");
    return 0;
  }
  if (run && run->NamesMissing()) return 0;
  return result;
}

}  // namespace

int Process(const char16_t* line) {
  CommandRun run;
  MarkCommitted(false);
  PrintBanner();
  FlushOutput();
  if (!line || !*line) return Usage();
  if (!run.ok()) return 0;
  const char16_t* position = line;
  NextToken(&position);  // the program name
  if (AtLineEnd(position)) return Usage();
  std::u16string token = NextToken(&position);
  if (IsDumpCrashToken(token)) token = NextToken(&position);
  if (AtLineEnd(position)) return UsageFailure();
  if (IsRecursionToken(token)) {
    run.recursion = true;
    token = NextToken(&position);
    if (AtLineEnd(position)) return UsageFailure();
  }
  const Command command = FindCommand(token);
  std::u16string archive;
  if (command != Command::kNone) {
    archive = NextToken(&position);
    if (IsRecursionToken(archive)) {
      run.recursion = true;
      archive = NextToken(&position);
      if (AtLineEnd(position)) return UsageFailure();
    }
    // An empty name stays empty (and is refused below) instead of becoming ".ksw".
    if (!archive.empty() && archive.size() < kNoExtensionLength) AppendDefaultExtension(archive);
  }
  if (command == Command::kNone || archive.empty()) {
    Print("bad command\n");
    PrintUsage();
    return 0;
  }
  const CommandInfo& info = GetCommandInfo(command);
  if (!info.handler) {
    Print("command not available in this build\n");
    return 0;
  }
  if (info.ownOptions) {
    CommandContext context{command, archive, run, nullptr, position};
    return Conclude(info.handler(context), nullptr);
  }
  if (!ReadNamesAndOptions(position, command, archive, run)) return Conclude(0, nullptr);
  return Conclude(RunCommand(info, archive, run), &run);
}

}  // namespace ksw::cli

int ProcessCommandLine(const char16_t* commandLine) { return ksw::cli::Process(commandLine); }

int PerformCommandLine(const char16_t* commandLine) { return ProcessCommandLine(commandLine) ? 0 : 1; }
