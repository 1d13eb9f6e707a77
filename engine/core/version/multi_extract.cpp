#include "core/version/multi_extract.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/base/numbers.h"
#include "core/base/wide_string.h"
#include "core/container/container_format.h"
#include "core/container/tag_list.h"
#include "core/io/virtual_files.h"
#include "core/patch/file_set_release.h"
#include "core/platform/platform.h"
#include "core/version/address_space_fit.h"
#include "core/version/extract_patch.h"
#include "core/version/file_set_builder.h"

namespace {

// The bridge between one version's progress and the caller: its share of the position range, the
// overwrite question, and how the share is weighted (0 plain bytes written, 1 encoded bytes read,
// 2 both summed, 3 half each).
struct Bridge {
  uint32_t shareStart = 0;
  uint32_t shareEnd = 0;
  PositionCallback position = nullptr;
  void* positionUser = nullptr;
  OverwriteQueryCallback overwrite = nullptr;
  void* overwriteUser = nullptr;
  uint32_t weighting = 0;
};

uint64_t Scaled(const ProgressRecord& r, uint32_t weighting, uint64_t span) {
  switch (weighting) {
    case 1:
      return ScaleUInt64(r.encodedDone, r.encodedTotal, span);
    case 2:
      return ScaleUInt64(r.plainDone + r.encodedDone, r.plainTotal + r.encodedTotal, span);
    case 3:
      return ScaleUInt64(r.encodedDone, r.encodedTotal, span / 2) +
             ScaleUInt64(r.plainDone, r.plainTotal, span - span / 2);
    default:
      return ScaleUInt64(r.plainDone, r.plainTotal, span);
  }
}

int BridgeProgress(ProgressRecord* r) {
  const Bridge& b = *reinterpret_cast<const Bridge*>(r->user);
  if (r->event == kProgressFileStarting) {
    if (r->skip || !b.overwrite || r->targetTemporary) return 1;
    const int answer = b.overwrite(r->sourcePath, 0, b.overwriteUser);
    if (answer != kOverwriteWrite) r->skip = 1;
    return answer == kOverwriteCancel ? 0 : 1;
  }
  if (r->event == kProgressPiece && b.position && b.shareEnd > b.shareStart && r->plainTotal != 0) {
    const uint64_t span = b.shareEnd - b.shareStart;
    b.position(static_cast<uint32_t>(b.shareStart + std::min(Scaled(*r, b.weighting, span), span)), 0,
               b.positionUser);
  }
  return 1;
}

// Positions over the caller's range (off when its end is 0).
struct Positions {
  uint32_t start, end;
  PositionCallback callback;
  void* user;
  void Report(uint64_t done, uint64_t of) const {
    if (!callback || end == 0 || of == 0) return;
    callback(static_cast<uint32_t>(start + ScaleUInt64(done, of, end > start ? end - start : 0)), 0, user);
  }
  void At(uint32_t k, uint32_t n, Bridge* b) const {
    const uint64_t span = end > start ? end - start : 0;
    b->position = end ? callback : nullptr;
    b->positionUser = user;
    b->shareStart = static_cast<uint32_t>(start + (n ? span * k / n : 0));
    b->shareEnd = static_cast<uint32_t>(start + (n ? span * (k + 1) / n : 0));
  }
};

// The file sets of the run, released (with their temporary files) when it ends.
class Sets {
 public:
  explicit Sets(uint32_t n) : sets_(n) {
    for (FileSet& s : sets_) InitFileSet(&s);
  }
  ~Sets() {
    for (FileSet& s : sets_) FreeFileSet(&s, 1);
  }
  FileSet& operator[](uint32_t i) { return sets_[i]; }
  // Moves a set into an engine block for the caller; null when out of memory.
  FileSet* HandOut(uint32_t i) {
    FileSet* out = ksw::HeapAlloc<FileSet>(1);
    if (!out) return nullptr;
    *out = sets_[i];
    InitFileSet(&sets_[i]);
    return out;
  }

 private:
  std::vector<FileSet> sets_;
};

// The user's files of the final version are never written through a link: a folder between the
// extraction folder and a file (the folders its stored name holds) that is a symbolic link, a junction
// or another reparse point would lead the file outside. Such a file refuses the whole extraction
// before anything is written, naming it. A link at the file's own name is replaced by the file when
// it is written (extract_target.h).
int RefuseLinkedFolders(const FileSet& set, int flatten, ErrorInfoBlock** err) {
  if (flatten) return 0;  // base names only: no folder of a stored name
  for (uint32_t i = 0; i < set.count; ++i) {
    const FileItem& it = set.items[i];
    if (it.mode == kFileItemNotWanted || !it.path || !it.name || IsVirtualFileName(it.path)) continue;
    const std::u16string path = it.path;
    const size_t nameLength = zkUnicodeStrlen(it.name);
    if (nameLength > path.size()) continue;
    for (size_t k = path.size() - nameLength; k < path.size(); ++k) {
      if (path[k] != u'/' && path[k] != u'\\') continue;
      if (ksw::plat::IsLinkEntry(path.substr(0, k).c_str())) {
        ksw::ReportError(err, kKswIoError, it.path,
                         u"a folder on the file's path is a link or junction: nothing is written through it");
        return kKswIoError;
      }
    }
  }
  return 0;
}

// The user's files of the final version, each refused when it would land on the file of an earlier one:
// names that this system's file systems take for one (on Windows names that differ only in letter
// case, or by trailing dots or blanks) would have the later file written over the earlier. Per item:
// empty, or why it is refused.
std::vector<std::u16string> RefuseSameLandings(const FileSet& set) {
  struct Landing {
    std::u16string form;
    uint32_t index;
    bool operator<(const Landing& o) const { return form != o.form ? form < o.form : index < o.index; }
  };
  std::vector<Landing> landings;
  for (uint32_t i = 0; i < set.count; ++i) {
    const FileItem& it = set.items[i];
    if (it.mode == kFileItemNotWanted || !it.path || !*it.path || IsVirtualFileName(it.path)) continue;
    std::u16string form(ksw::plat::FullPathName(it.path, nullptr, 0) + 1, u'\0');
    const size_t n = ksw::plat::FileNameForm(it.path, form.data(), form.size());
    form.resize(n > 0 && n < form.size() ? n : 0);
    if (form.empty()) form = it.path;  // no form to be had: the name as it is
    landings.push_back({std::move(form), i});
  }
  std::sort(landings.begin(), landings.end());
  std::vector<std::u16string> refusals;
  for (size_t k = 0; k < landings.size();) {
    // A run of one form: its first file (in the version's order) is written, the others are refused.
    size_t end = k + 1;
    for (; end < landings.size() && landings[end].form == landings[k].form; ++end) {
      refusals.resize(set.count);
      const FileItem& earlier = set.items[landings[k].index];
      refusals[landings[end].index] = u"on this system its name leads to the file of " +
                                      std::u16string(earlier.name ? earlier.name : earlier.path) +
                                      u", which this extraction writes: it is not written over it";
    }
    k = end;
  }
  return refusals;
}

// Target modes, refining items of mode 1: 0 not wanted; 2, 3, 4 in place, in place without
// checksums, by merging. Values beyond the set are not read. True when a special mode is in use.
bool RefineModes(FileSet& set, uint32_t count, const uint32_t* modes) {
  bool special = false;
  const uint32_t n = modes ? std::min(count, set.count) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    FileItem& it = set.items[i];
    switch (modes[i]) {
      case kExtractModeNotWanted:
        it.mode = kFileItemNotWanted;
        break;
      case kExtractModeInPlace:
        if (it.mode == kFileItemAsFile) it.mode = kFileItemInPlace;
        break;
      case kExtractModeInPlaceNoChecksum:
        if (it.mode == kFileItemAsFile) it.mode = kFileItemInPlaceNoChecksum;
        break;
      case kExtractModeMerging:
        if (it.mode == kFileItemAsFile) it.mode = kFileItemMerging;
        break;
      default:
        break;
    }
    special = special || (it.mode != kFileItemNotWanted && it.mode != kFileItemAsFile);
  }
  return special;
}

// Modes of an earlier version from a per-version list: by step stays a file, in place becomes memory
// only, merging stays merging.
void SetModes(FileSet& set, const ExtractModeList& list) {
  const uint32_t n = list.modes ? std::min(list.count, set.count) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    switch (list.modes[i]) {
      case kExtractModeByStep:
        set.items[i].mode = kFileItemAsFile;
        break;
      case kExtractModeInPlace:
      case kExtractModeInPlaceNoChecksum:
        set.items[i].mode = kFileItemInMemory;
        break;
      case kExtractModeMerging:
        set.items[i].mode = kFileItemMerging;
        break;
      default:
        break;
    }
  }
}

uint32_t StorageKind(const DirectoryInfo& info, uint32_t i) {
  uint32_t kind = 0;
  if (info.fileTagLists && i < info.fileCount) ksw::GetTagU32(info.fileTagLists[i], kTagStorageKind, &kind);
  return kind;
}

struct Run {
  ZtkFile* archive;
  const char16_t* destination;
  int toTemporary;
  uint32_t target;
  DirectoryInfo** infos;
  uint32_t baseVersion;
  const char16_t* baseFolder;
  const FileSet* known;
  uint32_t modeCount;
  const uint32_t* modes;
  const ExtractModeList* perVersion;
  Positions positions;
  OverwriteQueryCallback overwrite;
  void* overwriteUser;
  ExtractEventCallback events;
  void* eventUser;
  int flatten;
  int flush;
  ErrorInfoBlock** err;
  FileSet** finalSet;

  int BaseVersion();
  int FirstVersion();
  int General(uint32_t start, bool referenceFirst);

  // Result of a run whose last step returned r: 1 for success and for a stop.
  static int Outcome(int r) { return r == 0 || r == kKswStopped ? 1 : 0; }
  void Finish(Sets& sets, uint32_t last, int r) {
    if (r != 0) return;
    if (finalSet && !(*finalSet = sets.HandOut(last))) ksw::ReportError(err, kKswNoMemory);
    positions.Report(1, 1);
  }
};

// The target is the caller's base version: its files are copied from the base files and checked.
int Run::BaseVersion() {
  Sets sets(2);
  FileSet& base = sets[0];
  FileSet& out = sets[1];
  uint32_t allFound = 0;
  int r = CreateFileSetForVersionInDirectory(archive, &base, baseVersion, baseFolder, known, infos[baseVersion],
                                             &allFound, 0, 1, 1, 1, nullptr, 0, 0, err);
  if (r != 0 || !allFound) return 0;
  r = CreateFileSetForVersionInDirectory(archive, &out, target, destination, nullptr, infos[target], nullptr, 0,
                                         toTemporary ? 0 : 1, 0, 0, nullptr, 0, flatten, err);
  if (r != 0) return 0;
  if (base.count != out.count) {
    ksw::ReportError(err, kKswIoError, nullptr, u"the base files do not match the version");
    return 0;
  }
  RefineModes(out, modeCount, modes);
  if (!toTemporary && RefuseLinkedFolders(out, flatten, err) != 0) return 0;
  for (uint32_t i = 0; i < out.count; ++i) {
    if (out.items[i].mode != kFileItemNotWanted && zkUnicodeStrcmpi(base.items[i].name, out.items[i].name) != 0) {
      ksw::ReportError(err, kKswIoError, out.items[i].name, u"the base files do not match the version");
      return 0;
    }
  }
  if (toTemporary) {
    // The base files themselves stand for the version; they are never deleted with the set.
    for (uint32_t i = 0; i < out.count; ++i) {
      FileItem& it = out.items[i];
      if (it.mode == kFileItemNotWanted) continue;
      ZtkFree(it.path);
      if (!(it.path = zkUnicodeCopyAlloc(base.items[i].path))) {
        ksw::ReportError(err, kKswNoMemory);
        return 0;
      }
      it.temporary = 0;
    }
    Finish(sets, 1, 0);
    return 1;
  }

  ksw::ExtractOptions options;
  options.flush = flush != 0;
  options.copyReferences = true;
  options.goOn = true;
  options.refusals = RefuseSameLandings(out);
  std::vector<FileToExtract> table(out.count, FileToExtract{});
  for (uint32_t i = 0; i < out.count; ++i) {
    table[i].kind = kExtractPlain;
    table[i].skip = out.items[i].mode == kFileItemNotWanted ? 1 : 0;
    table[i].targetPath = out.items[i].path;
    table[i].referencePath = base.items[i].path;
  }
  Bridge bridge;
  positions.At(0, 1, &bridge);
  bridge.overwrite = overwrite;
  bridge.overwriteUser = overwriteUser;
  ExtractEventRecord record{nullptr, 0, target, 0, 0};
  if (events) events(kExtractEventVersionBegins, &record, eventUser);
  r = ksw::ExtractVersion(archive, target, infos[target], out.count, table.data(), BridgeProgress,
                          reinterpret_cast<uintptr_t>(&bridge), events, eventUser, options, err);
  record.result = r;
  if (events) events(kExtractEventVersionEnds, &record, eventUser);
  // The table only borrowed the sets' strings.
  Finish(sets, 1, r);
  return Outcome(r);
}

// The target is version 0 of an archive that holds its data.
int Run::FirstVersion() {
  Sets sets(1);
  FileSet& out = sets[0];
  int r = CreateFileSetForVersionInDirectory(archive, &out, 0, destination, nullptr, infos[0], nullptr, 0,
                                             toTemporary ? 0 : 1, 0, 0, nullptr, 0, flatten, err);
  if (r != 0) return 0;
  RefineModes(out, modeCount, modes);
  if (!toTemporary && RefuseLinkedFolders(out, flatten, err) != 0) return 0;
  Bridge bridge;
  positions.At(0, 1, &bridge);
  if (!toTemporary) {
    bridge.overwrite = overwrite;
    bridge.overwriteUser = overwriteUser;
  }
  out.carry = toTemporary ? 1 : 0;
  // The user's files: every file that can be rebuilt is.
  ksw::VersionFailures failures;
  if (!toTemporary) failures.refusals = RefuseSameLandings(out);
  r = ksw::ExtractPatchGoingOn(archive, nullptr, &out, 0, infos[0], toTemporary, toTemporary, flush, BridgeProgress,
                               reinterpret_cast<uintptr_t>(&bridge), events, eventUser,
                               toTemporary ? nullptr : &failures, err);
  Finish(sets, 0, r);
  return Outcome(r);
}

int Run::General(uint32_t start, bool referenceFirst) {
  const uint32_t n = target - start + 1;
  Sets sets(n);
  // Every set is built before anything is written: a missing base file or a refused name fails here.
  bool special = false;
  for (uint32_t v = start; v <= target; ++v) {
    FileSet& s = sets[v - start];
    int r;
    if (referenceFirst && v == start) {
      uint32_t allFound = 0;
      r = CreateFileSetForVersionInDirectory(archive, &s, v, baseFolder, known, infos[v], &allFound, 0, 1, 1, 1,
                                             nullptr, 0, 0, err);
      if (r == 0 && !allFound) r = kKswIoError;
    } else {
      const bool paths = v == target && !toTemporary;
      r = CreateFileSetForVersionInDirectory(archive, &s, v, destination, nullptr, infos[v], nullptr, 0, paths ? 1 : 0,
                                             0, 0, nullptr, 0, flatten, err);
    }
    if (r != 0) return 0;
  }
  special = RefineModes(sets[n - 1], modeCount, modes);
  if (!toTemporary && RefuseLinkedFolders(sets[n - 1], flatten, err) != 0) return 0;

  // Walk back: which files of each earlier version the next one needs, and how.
  for (uint32_t v = target; v-- > start;) {
    FileSet& s = sets[v - start];
    const FileSet& later = sets[v + 1 - start];
    for (uint32_t i = 0; i < s.count; ++i) s.items[i].mode = kFileItemNotWanted;
    if (perVersion && v >= baseVersion) SetModes(s, perVersion[v - baseVersion]);
    for (uint32_t i = 0; i < later.count; ++i) {
      const FileItem& it = later.items[i];
      if (it.mode == kFileItemNotWanted || it.previousIndex == -1) continue;
      if (it.previousIndex < 0 || static_cast<uint32_t>(it.previousIndex) >= s.count) {
        ksw::ReportError(err, kKswIoError, it.name, u"damaged archive: the file's predecessor index is out of range");
        return 0;
      }
      FileItem& needed = s.items[it.previousIndex];
      const uint32_t mode = it.mode == kFileItemAsFile ? kFileItemAsFile
                            : (it.mode >= kFileItemInMemory && it.mode <= kFileItemMerging) ? kFileItemInMemory
                                                                                            : kFileItemAsFile;
      // A file serves a memory-only successor as well: it wins over memory only.
      if (needed.mode != kFileItemAsFile) needed.mode = mode;
    }
  }

  // Forward: rebuild each version from the previous one. When the user's files are written, a file
  // that fails does not end the run: the files that do not depend on it are still rebuilt (its
  // successors are refused, named in the final version), and the run fails at its end.
  const bool goOn = !toTemporary;
  ksw::VersionFailures failures;
  int failed = 0;
  const uint32_t rebuilt = referenceFirst ? n - 1 : n;
  uint32_t k = 0;
  FileSet* previous = nullptr;
  int r = 0;
  for (uint32_t v = start; v <= target; ++v) {
    FileSet& s = sets[v - start];
    if (referenceFirst && v == start) {
      previous = &s;  // the caller's files: never rebuilt, never deleted
      continue;
    }
    const bool intermediate = v > start && v < target;
    if (intermediate && infos[v]->directoryType == TYPEDIR_PATCHFROMPREVIOUS) {
      // Patched and identical files between start and target are held in memory.
      for (uint32_t i = 0; i < s.count; ++i) {
        const uint32_t kind = StorageKind(*infos[v], i);
        if (s.items[i].mode != kFileItemNotWanted && (kind == kStorageIdentical || kind == kStoragePatch))
          s.items[i].mode = kFileItemInMemory;
      }
    }
    const int carry = v != target ? 1 : toTemporary;
    s.carry = static_cast<uint32_t>(carry);
    Bridge bridge;
    positions.At(k, rebuilt, &bridge);
    bridge.weighting = special ? 3 : 0;
    if (!carry) {
      bridge.overwrite = overwrite;
      bridge.overwriteUser = overwriteUser;
    }
    if (goOn && v == target) failures.refusals = RefuseSameLandings(s);
    r = ksw::ExtractPatchGoingOn(archive, previous, &s, v, infos[v], carry, carry, flush, BridgeProgress,
                                 reinterpret_cast<uintptr_t>(&bridge), events, eventUser, goOn ? &failures : nullptr,
                                 err);
    if (previous) FreeFileSet(previous, 1);
    previous = &s;
    if (r != 0) {
      // Only files that failed are gone past; anything else (a stop, damaged version data) ends the run.
      if (!goOn || r == kKswStopped ||
          std::none_of(failures.current.begin(), failures.current.end(), [](bool f) { return f; }))
        break;
      if (failed == 0) failed = r;
      r = 0;
    }
    failures.previous.swap(failures.current);
    ++k;
    positions.Report(v - start + 1, n);
  }
  if (failed != 0 && (r == 0 || r == kKswStopped)) r = failed;
  Finish(sets, n - 1, r);
  return Outcome(r);
}

}  // namespace

int DoMultiExtracting(ZtkFile* archive, const char16_t* destination, FileSet** finalSet, int toTemporary,
                      uint32_t target, DirectoryInfo** infos, int baseFilesAvailable, uint32_t baseVersion,
                      const char16_t* baseFolder, const FileSet* knownBaseFiles, uint32_t modeCount,
                      const uint32_t* modes, const ExtractModeList* perVersion, PositionCallback position,
                      void* positionUser, OverwriteQueryCallback overwrite, void* overwriteUser,
                      ExtractEventCallback events, void* eventUser, uint32_t rangeStart, uint32_t rangeEnd, int flatten,
                      int flush, ErrorInfoBlock** err) {
  if (finalSet) *finalSet = nullptr;
  uint32_t versions = 0;
  if (!archive || !infos || ZtkGetNbDir(archive, &versions, nullptr) != 0 || target >= versions) {
    ksw::ReportError(err, kKswBadParameter, nullptr, u"no such version");
    return 0;
  }
  for (uint32_t v = 0; v <= target; ++v) {
    if (!infos[v]) {
      ksw::ReportError(err, kKswBadParameter, nullptr, u"the information of a version is missing");
      return 0;
    }
  }
  const bool referenceFirst = infos[0]->directoryType == TYPEDIR_FILECRCONLY;
  if (referenceFirst && (!baseFilesAvailable || baseVersion > target)) {
    ksw::ReportError(err, kKswBadParameter, nullptr, u"the base files of the archive are needed");
    return 0;
  }
  // A patch whose previous file this program cannot hold whole fails now, before anything is rebuilt.
  if (ksw::CheckPatchReferencesFit(infos, referenceFirst ? baseVersion : 0, target, ksw::plat::AddressSpaceBytes(),
                                   err) != 0)
    return 0;
  Run run{archive, destination, toTemporary, target, infos, baseVersion, baseFolder, knownBaseFiles,
          modeCount,  modes, perVersion, Positions{rangeStart, rangeEnd, position, positionUser},
          overwrite, overwriteUser, events, eventUser, flatten, flush, err, finalSet};
  // The per-version list's entry for the target replaces the per-file modes.
  if (perVersion && target >= baseVersion) {
    run.modeCount = perVersion[target - baseVersion].count;
    run.modes = perVersion[target - baseVersion].modes;
  }
  if (referenceFirst && target == baseVersion) return run.BaseVersion();
  if (!referenceFirst && target == 0) return run.FirstVersion();
  return run.General(referenceFirst ? baseVersion : 0, referenceFirst);
}
