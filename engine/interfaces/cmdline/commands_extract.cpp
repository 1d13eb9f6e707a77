// x: one version rebuilt and written under its stored names, relative to the current folder, in the
// chosen extraction mode, asking before an existing file is replaced.
#include <vector>

#include "core/container/directory_info.h"
#include "core/version/multi_extract.h"
#include "interfaces/cmdline/command_handlers.h"
#include "interfaces/cmdline/console_questions.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/cmdline/wildcard_match.h"

void ConsoleExtractEventCallback(uint32_t event, ExtractEventRecord* record, void*) {
  if (!record || record->temporary) return;
  if (event == kExtractEventFileBegins) {
    ksw::cli::Print("extracting : ");
    ksw::cli::PrintWide(record->targetPath);
  } else if (event == kExtractEventFileEnds) {
    if (record->result == 0) {
      ksw::cli::Print(" Done\n");
    } else {
      ksw::cli::Print(" Error %u\n", uint32_t(record->result));
    }
  }
}

namespace ksw::cli {

namespace {

bool Selected(const char16_t* name, const StaticArray* patterns, uint32_t firstPattern) {
  const uint32_t count = GetNbElemSA(patterns);
  if (count <= firstPattern) return true;
  for (uint32_t i = firstPattern; i < count; ++i) {
    if (name && MatchWildcardName(name, EntryAt(patterns, i)->name)) return true;
  }
  return false;
}

}  // namespace

int ExtractVersionFiles(CommandContext& context, uint32_t firstPattern, FileSet** finalSet, uint32_t* extracted) {
  CommandRun& run = context.run;
  uint32_t mode = run.extractMode;
  // In place needs target files to rewrite and base files of its own; temporary targets and base
  // files taken from a ZIP file are merged instead.
  if ((finalSet || run.baseZipFiles.count) && (mode == kExtractModeInPlace || mode == kExtractModeInPlaceNoChecksum)) {
    mode = kExtractModeMerging;
  }
  const bool baseGiven = !run.baseFolder.empty() || run.baseZipFiles.count;
  const uint32_t baseVersion = run.baseVersion != kNotGiven ? run.baseVersion : 0;
  uint32_t n = 0;
  int readResult = 0;
  DirectoryInfo** infos = ReadAllDirInfo(context.archive, &n, 0xFFFFFFFF, &readResult);
  if (!infos && n != 0) {
    Print("error reading ");
    PrintWide(context.archiveName);
    Print("\n");
    return 0;
  }
  const uint32_t version = run.firstVersion != kNotGiven ? run.firstVersion : n - 1;
  if (!infos || version >= n) {
    if (infos) FreeAllDirInfo(infos, n);
    Print("invalid version number\n");
    return 0;
  }
  if (extracted) *extracted = version;
  const DirectoryInfo& info = *infos[version];
  std::vector<uint32_t> modes(info.fileCount);
  for (uint32_t i = 0; i < info.fileCount; ++i) {
    modes[i] = Selected(info.files[i].name, run.names, firstPattern) ? mode : kExtractModeNotWanted;
  }
  ConsoleOverwriteState state{};
  state.always = run.overwriteAll ? 1 : 0;
  state.archive = context.archiveName.c_str();
  // Rewriting in place works on the target itself; otherwise a base file must stay intact.
  const bool inPlace = mode == kExtractModeInPlace || mode == kExtractModeInPlaceNoChecksum;
  state.baseFolder = inPlace ? nullptr : run.baseFolder.c_str();
  ErrorInfoBlock* err = nullptr;
  const int ok =
      DoMultiExtracting(context.archive, nullptr, finalSet, finalSet ? 1 : 0, version, infos, baseGiven, baseVersion,
                        run.baseFolder.c_str(), run.KnownBaseFiles(), info.fileCount, modes.data(), nullptr, nullptr,
                        nullptr, ConsoleOverwriteQuery, &state, ConsoleExtractEventCallback, nullptr, kNoPositionRange,
                        kNoPositionRange, kKeepStoredFolders, kNoFlush, &err);
  FreeAllDirInfo(infos, n);
  ReportErrorBlock(&err);
  return ok && !state.cancelled && !state.refused ? 1 : 0;
}

int RunExtractCommand(CommandContext& context) { return ExtractVersionFiles(context, 0, nullptr, nullptr); }

}  // namespace ksw::cli
