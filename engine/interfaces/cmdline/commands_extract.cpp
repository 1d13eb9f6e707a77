// x: one version rebuilt and written under its stored names, relative to the current folder, in the
// chosen extraction mode, asking before an existing file is replaced.
#include <vector>

#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/version/multi_extract.h"
#include "interfaces/cmdline/archive_damage.h"
#include "interfaces/cmdline/command_handlers.h"
#include "interfaces/cmdline/console_questions.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/cmdline/wildcard_match.h"
#include "interfaces/errors/error_texts.h"

namespace {

// The console's own user value of the extraction events: the extraction's error slot, which the
// first failing file fills before its end event, and the report already shown for a file.
struct ExtractEventWatch {
  ErrorInfoBlock** slot;
  const ErrorInfoBlock* seen;
};

}  // namespace

void ConsoleExtractEventCallback(uint32_t event, ExtractEventRecord* record, void* user) {
  if (!record || record->temporary) return;
  if (event == kExtractEventFileBegins) {
    ksw::cli::Print("extracting : ");
    ksw::cli::PrintWide(record->targetPath);
    ksw::cli::FlushOutput();
  } else if (event == kExtractEventFileEnds) {
    auto* watch = static_cast<ExtractEventWatch*>(user);
    const ErrorInfoBlock* report = watch && watch->slot ? *watch->slot : nullptr;
    // A report that appeared with this file's end is this file's: damaged bytes are not an I/O error.
    const bool ownReport = record->result != 0 && report && report != watch->seen;
    if (ownReport) watch->seen = report;
    if (record->result == 0) {
      ksw::cli::Print(" Done\n");
    } else if (ownReport && ksw::IsDamageReport(report)) {
      ksw::cli::Print(" damaged\n");
    } else {
      // Engine results are negative: -2 is an input/output failure, not 4294967294.
      ksw::cli::Print(" Error %d: %s\n", int(record->result), GetErrorExplanation(record->result));
    }
  }
}

namespace ksw::cli {

namespace {

// Whether a file is selected; every pattern it matches is marked in `used`.
bool Selected(const char16_t* name, const StaticArray* patterns, uint32_t firstPattern, std::vector<bool>& used) {
  const uint32_t count = GetNbElemSA(patterns);
  if (count <= firstPattern) return true;
  bool selected = false;
  for (uint32_t i = firstPattern; i < count; ++i) {
    if (name && MatchWildcardName(name, EntryAt(patterns, i)->name)) selected = used[i] = true;
  }
  return selected;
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
  ReadableVersions all(context.archive);
  if (!all.infos) return ReportUnreadableVersions(context.archiveName, all);
  DirectoryInfo** infos = all.infos;
  const uint32_t version = run.firstVersion != kNotGiven ? run.firstVersion : all.total - 1;
  if (all.total == 0 || version >= all.total) {
    Print("invalid version number\n");
    return 0;
  }
  // A version at or after a damaged directory cannot be rebuilt; those before it are whole.
  if (version >= all.count) {
    ReportDamagedVersion(context.archiveName, all.damaged, all.total);
    return 0;
  }
  if (extracted) *extracted = version;
  const DirectoryInfo& info = *infos[version];
  std::vector<uint32_t> modes(info.fileCount);
  std::vector<bool> used(GetNbElemSA(run.names), false);
  for (uint32_t i = 0; i < info.fileCount; ++i) {
    modes[i] = Selected(info.files[i].name, run.names, firstPattern, used) ? mode : kExtractModeNotWanted;
  }
  // A name the user gave that selects nothing would leave a file silently unextracted.
  for (uint32_t i = firstPattern; i < used.size(); ++i) {
    if (!used[i] && !run.implicitNames) run.NoFileMatches(EntryAt(run.names, i)->name);
  }
  ConsoleOverwriteState state{};
  state.always = run.overwriteAll ? 1 : 0;
  state.archive = context.archiveName.c_str();
  // Rewriting in place works on the target itself; otherwise a base file must stay intact.
  const bool inPlace = mode == kExtractModeInPlace || mode == kExtractModeInPlaceNoChecksum;
  state.baseFolder = inPlace ? nullptr : run.baseFolder.c_str();
  ErrorInfoBlock* err = nullptr;
  ExtractEventWatch watch{&err, nullptr};
  const int ok =
      DoMultiExtracting(context.archive, nullptr, finalSet, finalSet ? 1 : 0, version, infos, baseGiven, baseVersion,
                        run.baseFolder.c_str(), run.KnownBaseFiles(), info.fileCount, modes.data(), nullptr, nullptr,
                        nullptr, ConsoleOverwriteQuery, &state, ConsoleExtractEventCallback, &watch, kNoPositionRange,
                        kNoPositionRange, kKeepStoredFolders, kNoFlush, &err);
  if (state.cancelled == kOverwriteNoAnswer && GetErrorNumber(err) == kKswStopped) {
    FreeErrorInfoBlock(err);
    err = nullptr;
  }
  if (Interrupted() || !ReportDamage(context.archiveName, version, &err)) ReportErrorBlock(&err);
  // A stop ends the run as a success of the engine (what was written stays): here it is a failure.
  return ok && !state.cancelled && !state.refused && !Interrupted() ? 1 : 0;
}

int RunExtractCommand(CommandContext& context) { return ExtractVersionFiles(context, 0, nullptr, nullptr); }

}  // namespace ksw::cli
