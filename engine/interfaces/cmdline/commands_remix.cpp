/*
 * Rewrites an archive by remixing its versions into a temporary file that then takes the target's
 * name; the commands built on it add files to existing versions, delete files, delete or keep
 * version ranges, and rebuild from an option line, while appending copies another archive's later
 * versions directly onto this one. Each remixing command reads every version's information,
 * refuses a damaged archive, and builds a plan: a SimplePlan of kept versions with one link per
 * file, or an InsertingPlan from the replace engine. RemixIntoTempThenReplace and RemixThroughTemp
 * then write the temporary file, give it the target's permissions, close the source when it is the
 * target, replace the target and mark the run committed.
 */
#include "interfaces/cmdline/commands_remix.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/io/file_names.h"
#include "core/io/file_operations.h"
#include "core/io/temp_files.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"
#include "core/platform/utf.h"
#include "core/version/append_versions.h"
#include "core/version/position_conversion_map.h"
#include "core/version/remix_version.h"
#include "interfaces/cmdline/archive_damage.h"
#include "interfaces/cmdline/command_handlers.h"
#include "interfaces/cmdline/command_options.h"
#include "interfaces/cmdline/command_tokenizer.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/cmdline/name_list.h"
#include "interfaces/cmdline/option_values.h"
#include "interfaces/cmdline/wildcard_match.h"

namespace {

using ksw::AllVersionInfos;
using ksw::cli::Print;
using ksw::cli::PrintWide;

// Sizes the stack buffer that MakeTempKswNameNearFile fills in RemixThroughTemp.
constexpr uint32_t kTempNameChars = ksw::kTempBesideChars;


// A plan of kept or dropped source files; its link arrays live as long as it does.
class SimplePlan {
 public:
  // Version v with every link {-2, 0}.
  void Add(const DirectoryInfo* info, uint32_t v) {
    // Each version gets its own link array, one entry more than its file count; the entry's links
    // pointer stays null until entries() sets it.
    links_.emplace_back(uint64_t(info->fileCount) + 1, RemixFileLink{kRemixLinkKeep, 0});
    entries_.push_back(RemixVersionEntry{v, info->fileCount, nullptr, 0, nullptr});
  }
  // The array of the version added last, for marking its files before the next version is added;
  // DropLast makes it invalid.
  RemixFileLink* LastLinks() { return links_.back().data(); }
  // Both vectors lose their last element together, so entry k keeps matching link array k, which
  // entries() relies on.
  void DropLast() {
    links_.pop_back();
    entries_.pop_back();
  }
  uint32_t count() const { return uint32_t(entries_.size()); }
  // Points each entry at its link array only now, after the last Add or DropLast, so the plan
  // handed on reflects the final layout.
  RemixVersionEntry* entries() {
    for (size_t k = 0; k < entries_.size(); ++k) entries_[k].links = links_[k].data();
    return entries_.data();
  }

 private:
  std::vector<std::vector<RemixFileLink>> links_;
  std::vector<RemixVersionEntry> entries_;
};

// False when either name is null or they are different files; true only after the message is
// printed.
bool SameFileAsSource(const char16_t* target, const char16_t* source) {
  if (!target || !source || !ksw::IsSameFile(target, source)) return false;
  Print("the target ");
  PrintWide(target);
  Print(" is the source archive itself\n");
  return true;
}

// Remixes into a temporary file beside `target`, which replaces `target` only after success.
// `closeSource` runs between the two (the source may be the target).
template <typename CloseSource>
int RemixThroughTemp(const char16_t* target, CloseSource closeSource,
                     const std::function<int(const char16_t* temp, ErrorInfoBlock** err)>& remix) {
  char16_t temp[kTempNameChars];
  if (!MakeTempKswNameNearFile(target, temp)) {
    Print("cannot make a temporary file beside ");
    PrintWide(target);
    Print("\n");
    return 0;
  }
  ErrorInfoBlock* err = nullptr;
  // The remix writes the whole rebuilt archive into temp; the target is not touched until the
  // replacement below.
  const int r = remix(temp, &err);
  // A stop asked for until here leaves the target as it was: the rebuilt file goes.
  if (r != 0 || ksw::cli::Interrupted()) {
    MyDeleteFile(temp, 0);
    // An interrupted run deletes the temporary file silently and still fails.
    if (!ksw::cli::Interrupted()) {
      ksw::cli::EndOpenLine();
      Print("error in writing ");
      PrintWide(target);
      Print("\n");
      ksw::cli::PrintErrorInfoBlockNaming(err, temp, target);
    }
    FreeErrorInfoBlock(err);
    return 0;
  }
  FreeErrorInfoBlock(err);
  // The temporary file is private to the user; the archive keeps the permissions it had (a new
  // target gets those of any new file).
  ksw::plat::FileTakePermissions(temp, target);
  // Runs only after a successful remix: a failed remix returns earlier, before this, so the source
  // stays open for the caller. If the replacement below fails, the source is already closed.
  closeSource();
  if (!ReplaceFileWithTemp(temp, target)) {
    Print("cannot replace ");
    PrintWide(target);
    Print(": the rebuilt archive is kept as ");
    PrintWide(temp);
    Print("\n");
    return 0;
  }
  // Committed only once the rebuilt archive holds the target's name.
  ksw::cli::MarkCommitted();
  return 1;
}

}  // namespace

// Turns the bool result into the 1/0 the C interface returns.
int MakeTempKswNameNearFile(const char16_t* file, char16_t* out) {
  return ksw::MakeTempNameBeside(file, out) ? 1 : 0;
}

// The rebuilt archive reaches the device before it takes the archive's name, so a crash leaves either the
// old archive or the complete new one under that name.
int ReplaceFileWithTemp(const char16_t* temp, const char16_t* target) {
  // No error block is asked for; a failure is only the 0 result, reported by the caller.
  return KswReplaceFileFlushed(temp, target, nullptr);
}

int RemixIntoTempThenReplace(uint32_t entryCount, RemixVersionEntry* plan, ZtkFile** archive,
                             const char16_t* archiveName, const char16_t* outputName, const char16_t* baseFolder,
                             const FileSet* baseZipFiles, uint32_t versionCount, DirectoryInfo** infos,
                             uint32_t baseVersion, uint32_t keepPatches, uint32_t keepChunks,
                             const CompressionParam* param, const ZtkFeatureParam* feature, uint32_t firstFormGiven,
                             uint32_t firstAsReference) {
  // A missing archive handle or name writes nothing and fails.
  if (!archive || !*archive || !archiveName) return 0;
  const bool hasOutput = outputName && *outputName;
  // Without an output name the archive rewrites itself, and the close lambda must release it
  // before the replacement.
  const char16_t* target = hasOutput ? outputName : archiveName;
  if (hasOutput && SameFileAsSource(outputName, archiveName)) return 0;
  // A base is usable from a non-empty base folder or from at least one base ZIP file; otherwise no
  // base version or folder reaches the remix.
  const bool baseAvailable = (baseFolder && *baseFolder) || (baseZipFiles && baseZipFiles->count);
  uint32_t reference = 0;
  // By default the first version is written as a reference when its directory stores checksums
  // only; an explicit first form given by the caller overrides that.
  if (versionCount > 0 && infos && infos[0]) reference = infos[0]->directoryType == TYPEDIR_FILECRCONLY ? 1 : 0;
  if (firstFormGiven) reference = firstAsReference;
  // Without a feature record the remix gets {1, 1, 0, 0}, the same default the rebuild command
  // starts from.
  ZtkFeatureParam copy{1, 1, 0, 0};
  if (feature) copy = *feature;
  const auto remix = [&](const char16_t* temp, ErrorInfoBlock** err) {
    return DoReMixZtkEx(*archive, versionCount, infos, nullptr, temp, &copy, baseAvailable ? 1 : 0,
                        baseAvailable ? baseVersion : 0, baseAvailable ? baseFolder : nullptr,
                        baseAvailable ? baseZipFiles : nullptr, entryCount, plan, reference, keepPatches, keepChunks,
                        param, nullptr, nullptr, 0, 0, err);
  };
  // With a separate output the source is not the target, so it needs no closing before the
  // replacement.
  const auto close = [&]() {
    if (hasOutput) return;  // the archive stays open for the processor to close
    ZtkClose(*archive, nullptr);
    *archive = nullptr;
  };
  const int ok = RemixThroughTemp(target, close, remix);
  // With a separate output the source is closed after success; on failure it stays open and the
  // caller's handle is still valid.
  if (ok && hasOutput) {
    ZtkClose(*archive, nullptr);
    *archive = nullptr;
  }
  return ok;
}

// Maps the user's key to a replace answer; a null query cancels without asking, and 'C' reaches
// the default case and cancels too.
int ConsoleReplaceQuery(ReplaceQuery* query, void*) {
  if (!query) return kReplaceAnswerCancel;
  Print("Replacing file ");
  if (query->name) PrintWide(query->name);
  Print(" in version number %u ? : ", query->version);
  Print("\n    [r]eplace, [R]eplace alwyas, [n]o replace, [N]ever replace, [C]ancel : ");
  const int key = ksw::cli::ReadAnswerKey("rRnNC");
  if (key < 0) {
    // Input ended: nothing is changed without an answer.
    Print("\n");
    return kReplaceAnswerCancel;
  }
  Print("%c\n", key);
  switch (key) {
    case 'r': return kReplaceAnswerReplace;
    case 'R': return kReplaceAnswerReplaceAll;
    case 'n': return kReplaceAnswerKeep;
    case 'N': return kReplaceAnswerKeepAll;
    default: return kReplaceAnswerCancel;
  }
}

namespace ksw::cli {

namespace {

// Copies the run's four feature values in order into the record the remix takes.
const ZtkFeatureParam FeatureOf(const CommandRun& run) {
  return ZtkFeatureParam{run.feature[0], run.feature[1], run.feature[2], run.feature[3]};
}

// An empty output name becomes null so the archive is rewritten in place; the archive handle goes
// by address because the remix may close it and set it to null.
int Replace(CommandContext& context, AllVersionInfos& all, RemixVersionEntry* plan, uint32_t entries) {
  CommandRun& run = context.run;
  const uint32_t base = run.baseVersion != kNotGiven ? run.baseVersion : 0;
  const ZtkFeatureParam feature = FeatureOf(run);
  return RemixIntoTempThenReplace(entries, plan, &context.archive, context.archiveName.c_str(),
                                  run.outputArchive.empty() ? nullptr : run.outputArchive.c_str(),
                                  run.baseFolder.c_str(), run.KnownBaseFiles(), all.count, all.infos, base,
                                  run.keepPatches, run.keepChunks, &run.compression, &feature, run.firstFormGiven,
                                  run.firstAsReference);
}

// The start shared by a, d, dv and rs: every version's information, the feature record adapted.
// A damaged archive is not rewritten: the rewrite would replace it by part of it.
bool ReadVersions(CommandContext& context, AllVersionInfos& all) {
  // Without version information, a damaged directory gets its own refusal; any other read failure
  // gets a plain message.
  if (!all.infos) {
    uint32_t total = 0;
    ZtkGetNbDir(context.archive, &total, nullptr);
    const uint32_t damaged = ksw::ZtkDamagedDirectory(context.archive);
    if (damaged != ksw::kNoDamagedDirectory) {
      RefuseDamagedArchive(context.archiveName, damaged, total);
      return false;
    }
    Print("error reading ");
    PrintWide(context.archiveName);
    Print("\n");
    return false;
  }
  // Adapted here so the rewritten archive carries the checksums its versions already have.
  AdaptZtkFileFeature(context.archive, all.infos, all.count);
  return true;
}

// Versions first to last (first <= last) are in the archive; otherwise "invalid version number".
bool VersionsExist(const AllVersionInfos& all, uint32_t first, uint32_t last) {
  // Also fails on an archive with no readable versions, since first < 0 cannot hold.
  if (first < all.count && last < all.count && first <= last) return true;
  Print("invalid version number\n");
  return false;
}

// Returns false for an empty pattern list.
bool MatchesAny(const char16_t* name, const StaticArray* patterns) {
  const uint32_t n = GetNbElemSA(patterns);
  for (uint32_t i = 0; i < n; ++i) {
    if (MatchWildcardName(name, EntryAt(patterns, i)->name)) return true;
  }
  return false;
}

}  // namespace

int RunAddFilesCommand(CommandContext& context) {
  CommandRun& run = context.run;
  AllVersionInfos all(context.archive);
  if (!ReadVersions(context, all)) return 0;
  const uint32_t n = all.count;
  if (run.onlyLatest && n > 0) {
    KeepOnlyFilesOfVersion(all.infos[n - 1], run.names);
  } else if (run.onlyVersionGiven && run.onlyVersion < n) {
    KeepOnlyFilesOfVersion(all.infos[run.onlyVersion], run.names);
  }
  // Without -v the latest version receives the files; without an end, only the first version does.
  const uint32_t first = run.firstVersion != kNotGiven ? run.firstVersion : n - 1;
  uint32_t last = run.lastVersion != kNotGiven ? run.lastVersion : first;
  if (first >= n) {
    Print("invalid version number\n");
    return 0;
  }
  // An end past the archive is cut to the latest: -v 2 with an end of 9 in a five-version archive
  // gives versions 2 to 4.
  if (last >= n) last = n - 1;
  const uint32_t count = GetNbElemSA(run.names);
  if (count == 0) {
    Print("no file to add\n");
    return 0;
  }
  Print("Adding files on existing version number %u", first);
  if (last > first) Print(" to %u", last);
  Print("\n");
  std::vector<ReplaceRequestFile> files(count);
  for (uint32_t i = 0; i < count; ++i) {
    const CommandFileEntry* e = EntryAt(run.names, i);
    PrintWide(e->name);
    Print("\n");
    files[i] = ReplaceRequestFile{e->diskPath, e->name};
  }
  // One flag per version: 1 for each version from first to last, which may receive the files.
  std::vector<int32_t> receives(n, 0);
  for (uint32_t v = first; v <= last && v < n; ++v) receives[v] = 1;
  ReplaceRequest request{files.data(), count, n, receives.data(), kReplaceModeAsk};
  InsertingPlan* plan = CreateInsertingForReplaceCurrentZtk(n, all.infos, &request, 0, 0, ConsoleReplaceQuery, nullptr);
  // A null plan means the user cancelled at a question; nothing is written and the command still
  // counts as a success.
  if (!plan) {
    Print("cancelled: the archive is unchanged\n");
    return 1;
  }
  const int r = Replace(context, all, plan, n);
  // The plan was made for all n versions, so it is freed with that count.
  FreeInsertingPlan(plan, n);
  return r;
}

int RunDeleteFilesCommand(CommandContext& context) {
  CommandRun& run = context.run;
  // Without -v there is no range to delete from, and the command stops before reading the archive.
  if (run.firstVersion == kNotGiven) {
    Print("d needs the versions to change (-v)\n");
    return 0;
  }
  AllVersionInfos all(context.archive);
  if (!ReadVersions(context, all)) return 0;
  const uint32_t first = run.firstVersion;
  const uint32_t last = run.lastVersion != kNotGiven ? run.lastVersion : first;
  if (!VersionsExist(all, first, last)) return 0;
  // Every name given must select a file in the range: a misspelt name would delete nothing silently.
  const uint32_t patterns = GetNbElemSA(run.names);
  // used[k] becomes true once pattern k matches any file of any version in the range; a pattern
  // already used is not tested again.
  std::vector<bool> used(patterns, false);
  for (uint32_t v = first; v <= last; ++v) {
    const DirectoryInfo* info = all.infos[v];
    for (uint32_t i = 0; i < info->fileCount; ++i) {
      for (uint32_t k = 0; k < patterns; ++k) {
        if (!used[k] && MatchWildcardName(info->files[i].name, EntryAt(run.names, k)->name)) used[k] = true;
      }
    }
  }
  for (uint32_t k = 0; k < patterns; ++k) {
    if (!used[k]) run.NoFileMatches(EntryAt(run.names, k)->name);
  }
  // Every version gets a plan entry whose links start as keep, so versions outside the range are
  // copied unchanged.
  SimplePlan plan;
  for (uint32_t v = 0; v < all.count; ++v) {
    const DirectoryInfo* info = all.infos[v];
    plan.Add(info, v);
    if (v < first || v > last) continue;  // versions outside the range stay as they are
    RemixFileLink* links = plan.LastLinks();
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < info->fileCount; ++i) {
      // An empty name list drops every file of each version in the range.
      if (GetNbElemSA(run.names) == 0 || MatchesAny(info->files[i].name, run.names)) {
        links[i].link = kRemixLinkDrop;
        ++dropped;
      }
    }
    // A version left with no file is removed from the plan: a version of three files that all
    // match is dropped as a whole.
    if (dropped == info->fileCount) {
      plan.DropLast();
      Print("Version %u fully supressed\n", v);
      continue;
    }
    // A version with nothing dropped is kept silently.
    if (dropped == 0) continue;
    Print("\nFile deleted in version %u\n", v);
    for (uint32_t i = 0; i < info->fileCount; ++i) {
      if (links[i].link != kRemixLinkDrop) continue;
      Print("  ");
      PrintWide(info->files[i].name);
      Print("\n");
    }
    Print("\n");
  }
  return Replace(context, all, plan.entries(), plan.count());
}

int RunDeleteVersionsCommand(CommandContext& context) {
  CommandRun& run = context.run;
  AllVersionInfos all(context.archive);
  if (!ReadVersions(context, all)) return 0;
  // rs keeps the selected range and drops the rest; dv drops the selected range and keeps the
  // rest.
  const bool rs = context.command == Command::kRestructure;
  uint32_t first = run.firstVersion, last = run.lastVersion;
  // Without -v, dv would delete nothing and rs keep everything: a command that does nothing.
  if (first == kNotGiven || !VersionsExist(all, first, last != kNotGiven ? last : first)) {
    if (first == kNotGiven) Print("invalid version number\n");
    return 0;
  }
  // A single version given to rs is widened to a pair: -v 3 keeps versions 2 and 3, -v 0 keeps 0
  // and 1; the first kept one is written as a reference.
  if (rs && first != kNotGiven && last == kNotGiven) {
    // One version: it is kept with the one before it, that one as a reference.
    if (first == 0) {
      last = 1;
    } else {
      last = first;
      first = first - 1;
    }
    // Set on the run because Replace passes the run's first-form fields on to the remix.
    run.firstFormGiven = true;
    run.firstAsReference = true;
  }
  SimplePlan plan;
  for (uint32_t v = 0; v < all.count; ++v) {
    bool keep = true;
    if (first != kNotGiven) {
      // Without an end only the first version is in the range, so dv with a single -v removes just
      // that version.
      const bool inRange = last == kNotGiven ? v == first : (v >= first && v <= last);
      keep = rs ? inRange : !inRange;
    }
    if (keep) plan.Add(all.infos[v], v);
  }
  return Replace(context, all, plan.entries(), plan.count());
}

int RunAppendVersionsCommand(CommandContext& context) {
  CommandRun& run = context.run;
  if (GetNbElemSA(run.names) == 0) {
    Print("no archive to append\n");
    return 0;
  }
  // The other archive is opened from the first name's disk path, or from its name when it has
  // none.
  std::u16string second = EntryAt(run.names, 0)->diskPath ? EntryAt(run.names, 0)->diskPath : EntryAt(run.names, 0)->name;
  if (SameFileAsSource(second.c_str(), context.archiveName.c_str())) return 0;
  ZtkFile* other = nullptr;
  ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, second.c_str()};
  // When opening fails and the name has no dot, one more attempt is made with ".ksw" appended.
  if (ZtkFileOpen(&param, &other, nullptr) != 0 && second.find(u'.') == std::u16string::npos) {
    second += u".ksw";
    param.name = second.c_str();
    ZtkFileOpen(&param, &other, nullptr);
  }
  if (!other) {
    Print("Can't open ");
    PrintWide(second);
    Print("\n");
    return 0;
  }
  // Converted before its version information is read below.
  ConvertOldDirectoryCommentStorage(other, nullptr);
  int result = 0;
  {
    AllVersionInfos mine(context.archive);
    if (mine.infos) AdaptZtkFileFeature(context.archive, mine.infos, mine.count);
    AllVersionInfos theirs(other);
    uint32_t total = 0;
    // Checks run in order: this archive damaged, the other damaged, then either unreadable or
    // empty; only when all pass is anything appended.
    if (ksw::ZtkDamagedDirectory(context.archive) != ksw::kNoDamagedDirectory) {
      ZtkGetNbDir(context.archive, &total, nullptr);
      RefuseDamagedArchive(context.archiveName, ksw::ZtkDamagedDirectory(context.archive), total);
    } else if (ksw::ZtkDamagedDirectory(other) != ksw::kNoDamagedDirectory) {
      ZtkGetNbDir(other, &total, nullptr);
      ReportDamagedVersion(second, ksw::ZtkDamagedDirectory(other), total);
    } else if (!mine.infos || mine.count == 0) {
      Print("error reading ");
      PrintWide(context.archiveName);
      Print("\n");
    } else if (!theirs.infos || theirs.count == 0) {
      Print("error reading ");
      PrintWide(second);
      Print("\n");
    } else {
      Print("Appending version from ");
      PrintWide(second);
      Print(" on ");
      PrintWide(context.archiveName);
      Print("\n");
      bool found = false;
      // The other archive's last version is never tested, since at least one version must follow
      // the match. With five versions there and a match at k = 1, versions 2, 3 and 4 are
      // appended.
      for (uint32_t k = 0; k + 1 < theirs.count; ++k) {
        uint32_t mapCount = 0;
        int32_t* map = GetPositionConversionMapList(theirs.infos[k], mine.infos[mine.count - 1], &mapCount);
        if (!map) continue;
        found = true;
        Print("version number %u of ", k);
        PrintWide(second);
        Print(" is compatible with latest version of ");
        PrintWide(context.archiveName);
        Print("\n");
        ErrorInfoBlock* err = nullptr;
        const int r = DoAppendZtk(context.archive, mine.count, other, theirs.infos, k + 1, theirs.count - k - 1, map,
                                  mapCount, nullptr, nullptr, 0, 0, &err);
        // The conversion map is released through the engine's allocator before the result is
        // checked.
        ZtkRealloc(map, 0);
        if (r != 0) {
          Print("error in writing/appending\n");
          PrintErrorInfoBlock(err);
        } else {
          MarkCommitted();
          result = 1;
        }
        FreeErrorInfoBlock(err);
        // Only the first compatible version is used, whether the append succeeded or failed.
        break;
      }
      if (!found) Print("no compatible version found\n");
    }
  }
  ZtkClose(other, nullptr);
  return result;
}

int RunRebuildCommand(CommandContext& context) {
  // The archive name is already known, so the line parser reads no source name from the line.
  return DoRemixCommand(context.archiveName.c_str(), context.restOfLine);
}

}  // namespace ksw::cli

namespace {

// An empty token is not a number.
bool AllDigits(const std::u16string& token) {
  if (token.empty()) return false;
  for (char16_t c : token)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// Options start with '-' or '/'; the rest of the token is compared with the word by
// CompareUnicodeAndAnsiString.
bool IsOption(const std::u16string& token, const char* word) {
  if (token.size() < 2 || (token[0] != u'-' && token[0] != u'/')) return false;
  return CompareUnicodeAndAnsiString(token.c_str() + 1, word, 0) == 0;
}

// Unlike ReadNumberOption, the value is not checked: text that is not a number gives 0.
int32_t NumberOf(const std::u16string& token) { return int32_t(std::atol(ksw::Utf16ToUtf8(token).c_str())); }

}  // namespace

// Reads the source archive (unless named by the caller), then the target name, then options and
// version numbers up to the end of the line; it remixes the chosen versions into the target
// through a temporary file. Returns 1/0.
int DoRemixCommand(const char16_t* sourceName, const char16_t* line) {
  using ksw::cli::NextToken;
  using ksw::cli::NumberOption;
  using ksw::cli::ReadNumberOption;
  const char16_t* position = line;
  CompressionParam param{64, 9, -1, {-1, -1, -1, -1}, int32_t(GetDefaultTempMemoryBudgetKb()), -1, -1, -1, -1, 16, {-1, -1, -1}};
  ZtkFeatureParam feature{1, 1, 0, 0};
  uint32_t keepPatches = 1, keepChunks = 1;
  bool firstFormGiven = false, firstAsReference = false;
  std::u16string baseFolder;
  // Each option is stored with a leading blank, so the message below prints it from its second
  // character.
  std::string checksumOptions;  // those given, each behind a blank

  std::u16string source = sourceName ? sourceName : NextToken(&position);
  ZtkFile* archive = nullptr;
  ZtkFileParam open{sizeof(ZtkFileParam), kZtkModeRead, source.c_str()};
  ErrorInfoBlock* openErr = nullptr;
  // Only a name read from the line, below the length checked here, is retried with the default
  // extension; the first attempt's error block is freed so only the second one's is reported.
  if (ZtkFileOpen(&open, &archive, &openErr) != 0 && !sourceName && source.size() < 1307) {
    ksw::cli::AppendDefaultExtension(source);
    open.name = source.c_str();
    FreeErrorInfoBlock(openErr);
    openErr = nullptr;
    ZtkFileOpen(&open, &archive, &openErr);
  }
  if (!archive) {
    // A damage report takes the place of the plain message; the source is named in the plain
    // message only when the caller gave it.
    if (!ksw::cli::ReportDamage(source, 0xFFFFFFFFu, &openErr)) {
      Print("Error in opening ");
      if (sourceName) PrintWide(sourceName);
      Print("\n");
    }
    FreeErrorInfoBlock(openErr);
    return 0;
  }
  std::u16string target = NextToken(&position);
  // A target name gets the default extension under the same length check as the source.
  if (!target.empty() && target.size() < 1307) ksw::cli::AppendDefaultExtension(target);
  ConvertOldDirectoryCommentStorage(archive, nullptr);
  uint32_t n = 0;
  ZtkGetNbDir(archive, &n, nullptr);
  // Flags by version number over every directory the archive counts, damaged ones included.
  std::vector<int32_t> include(n, 0);

  int result = 1;
  // Reading stops at the first option that fails, since result becomes 0, or at the end of the
  // line.
  while (result && !ksw::cli::AtLineEnd(position)) {
    const std::u16string token = NextToken(&position);
    if (token.empty()) break;
    if (IsOption(token, "firstinsert")) {
      firstFormGiven = true, firstAsReference = false;
    } else if (IsOption(token, "firstref")) {
      firstFormGiven = true, firstAsReference = true;
    } else if (IsOption(token, "br")) {
      baseFolder = NextToken(&position);
    } else if (IsOption(token, "blocksize")) {
      result = ReadNumberOption(NumberOption::kBlockSize, NextToken(&position), &param.blocksize);
    } else if (IsOption(token, "maxalignedsearch")) {
      param.maxalignedsearch = NumberOf(NextToken(&position));
    } else if (IsOption(token, "minalign")) {
      result = ReadNumberOption(NumberOption::kMinAlign, NextToken(&position), &param.minalign);
    } else if (IsOption(token, "compressratio")) {
      result = ksw::cli::ReadCompressRatio(NextToken(&position), &param.compressratio);
    } else if (IsOption(token, "sizestreamkb")) {
      result = ReadNumberOption(NumberOption::kSizeStreamKb, NextToken(&position), &param.sizestreamkb);
    } else if (IsOption(token, "nbhashbits")) {
      result = ReadNumberOption(NumberOption::kHashBits, NextToken(&position), &param.nbhashbits);
    } else if (IsOption(token, "recpr") || IsOption(token, "recompress")) {
      keepChunks = 0;
      Print("recompress chunk\n");
    } else if (IsOption(token, "bldpatch") || IsOption(token, "rebuildpatch")) {
      keepPatches = 0;
      Print("rebuild patch\n");
    } else if (IsOption(token, "bld") || IsOption(token, "rebuild")) {
      keepPatches = keepChunks = 0;
      Print("rebuild patch and recompress chunk\n");
    } else if (IsOption(token, "strip")) {
      feature.currentFormat = 1;
    } else if (IsOption(token, "nomd5")) {
      feature.storeMD5 = 0;
      checksumOptions += " -nomd5";
    } else if (IsOption(token, "sha1")) {
      feature.storeSHA1 = 1;
      checksumOptions += " -sha1";
    } else if (IsOption(token, "sha256")) {
      feature.storeSHA256 = 1;
      checksumOptions += " -sha256";
    } else if (IsOption(token, "v1compat") || IsOption(token, "v1compatibility")) {
      feature.currentFormat = 0;
    } else if (IsOption(token, "tempdir") || IsOption(token, "tmpdir")) {
      const std::u16string folder = NextToken(&position);
      Print("new dir tmp : '");
      PrintWide(folder);
      Print("'\n");
      result = ksw::cli::UseTempFolder(folder);
    } else if (IsOption(token, "memtempsize") || IsOption(token, "memtmpsize")) {
      result = ksw::cli::UseMemoryBudget(NextToken(&position));
    } else if (IsOption(token, "all")) {
      // Includes damaged versions too; with a damaged archive the run then fails at the check
      // below.
      for (int32_t& f : include) f = 1;
      Print("include all version\n");
    } else if (AllDigits(token)) {
      // A number at or past the directory count fails the whole command.
      const unsigned long k = std::strtoul(ksw::Utf16ToUtf8(token).c_str(), nullptr, 10);
      if (k < n) {
        include[k] = 1;
        Print("include version %lu\n", k);
      } else {
        Print("invalid version number\n");
        result = 0;
      }
    } else {
      Print("unknown option ");
      PrintWide(token);
      Print("\n");
      result = 0;
    }
  }
  if (result && target.empty()) {
    Print("no target archive given\n");
    result = 0;
  }
  if (result && SameFileAsSource(target.c_str(), source.c_str())) result = 0;
  // A warning only: the run goes on with the source's checksums.
  if (result && keepPatches && !checksumOptions.empty()) {
    // Kept patches are copied with the checksums the source recorded: the options change nothing then.
    Print("%s: checksum options take effect only with -rebuildpatch; the versions keep the source's checksums\n",
          checksumOptions.c_str() + 1);
  }
  // The versions of a damaged archive that can be read are copied: without version numbers, all of
  // them (the damaged one is named and the run fails); a damaged version asked for copies nothing.
  ksw::cli::ReadableVersions all(archive);
  bool damagedLeftOut = false;
  if (result) {
    bool any = false;
    for (int32_t f : include) any = any || f;
    // With nothing selected all versions are taken; in a damaged archive with readable versions,
    // those from the damaged one on are left out and the run will fail after writing.
    if (!any) {
      for (int32_t& f : include) f = 1;
      Print("no version selected, include all version by default\n");
      if (all.Damaged() && all.count > 0) {
        for (uint32_t v = all.count; v < n; ++v) include[v] = 0;
        damagedLeftOut = true;
      }
    }
    bool needsDamaged = false;
    // Any selected version at or after the first unreadable one makes the run fail without
    // writing.
    for (uint32_t v = all.count; v < n; ++v) needsDamaged = needsDamaged || include[v];
    if (!all.infos || needsDamaged) {
      ksw::cli::ReportUnreadableVersions(source, all);
      result = 0;
    } else {
      // Without -firstinsert or -firstref the first version becomes a reference when its directory
      // stores checksums only.
      if (!firstFormGiven) firstAsReference = all.count > 0 && all.infos[0]->directoryType == TYPEDIR_FILECRCONLY;
      AdaptZtkFileFeature(archive, all.infos, all.count);
      SimplePlan plan;
      for (uint32_t v = 0; v < all.count; ++v)
        if (include[v]) plan.Add(all.infos[v], v);
      // Only -br supplies a base here; no base ZIP files are passed.
      const bool baseAvailable = !baseFolder.empty();
      const auto remix = [&](const char16_t* temp, ErrorInfoBlock** err) {
        return DoReMixZtkEx(archive, all.count, all.infos, nullptr, temp, &feature, baseAvailable ? 1 : 0, 0,
                            baseAvailable ? baseFolder.c_str() : nullptr, nullptr, plan.count(), plan.entries(),
                            firstAsReference, keepPatches, keepChunks, &param, nullptr, nullptr, 0, 100, err);
      };
      // No close step is needed: the target was checked above not to be the source file.
      result = RemixThroughTemp(target.c_str(), [] {}, remix);
      // The written target is kept but the run fails, after naming what it holds: three readable
      // versions give "holds versions 0 to 2".
      if (result && damagedLeftOut) {
        ksw::cli::ReportDamagedVersion(source, all.damaged, all.total);
        PrintWide(target);
        if (all.count == 1) Print(" holds version 0\n");
        if (all.count > 1) Print(" holds versions 0 to %u\n", all.count - 1);
        result = 0;
      }
    }
  }
  // Every path that opened the source closes it here, after the version information is freed.
  ZtkClose(archive, nullptr);
  return result;
}
