// The remix plan: the caller's list of output versions (RemixVersionEntry with its link and
// inserted-file records), its checks, and the planner that chooses for every output file the
// cheapest correct way to write it and marks what the source rebuild must provide.
#pragma once

#include <cstdint>

#include "core/base/memory.h"
#include "core/container/directory_info.h"
#include "core/platform/export.h"

// Link of one source file in an output version.
//   -2 keep, with the predecessor the source records     -1 drop from this output version
//   -3 keep, stored whole                                 n >= 0: keep, with predecessor n of the
//   previous output version: source file n of the previous kept source version (linkToInserted 0), or
//   inserted file n of the previous output version (linkToInserted 1).
typedef struct RemixFileLink {
  int32_t link;
  int32_t linkToInserted;
} RemixFileLink;

enum : int32_t {
  kRemixLinkDrop = -1,
  kRemixLinkKeep = -2,
  kRemixLinkWhole = -3,
};

// A file added from disk into an output version. predecessorIndex is 0xFFFFFFFD (-3) for none; with
// predecessorIsInserted it counts among the previous output version's inserted files, else among the
// previous kept source version's files. The strings belong to whoever built the plan.
typedef struct RemixInsertedFile {
  const char16_t* name;      // name in the version
  const char16_t* diskPath;  // the file to read
  uint32_t predecessorIndex;
  uint32_t predecessorIsInserted;
  uint32_t reserved[4];  // zero
} RemixInsertedFile;

enum : uint32_t { kRemixNoPredecessor = 0xFFFFFFFDu };

// One output version: a source version (numbers rise strictly along the plan), one link per file of
// that version, and the files inserted into it. Output file order: the kept source files in source
// order, then the inserted files.
typedef struct RemixVersionEntry {
  uint32_t sourceVersion;
  uint32_t fileCount;  // the source version's file count
  RemixFileLink* links;
  uint32_t insertedCount;
  RemixInsertedFile* inserted;
} RemixVersionEntry;

namespace ksw {

// How an output file is written. Bits: 1 has a predecessor, 2 identical, 4 reference, 8 whole content,
// 0x10 stored bytes copied, 0x20 new patch, 0x40 re-encoded.
enum RemixAction : uint32_t {
  kRemixIdentical = 2,    // the writer's identical form; size and sums of the predecessor
  kRemixReference = 4,    // first output version only: sums, no data
  kRemixCopyPatch = 17,   // the one stored patch of the chain, byte for byte
  kRemixCopyData = 24,    // the stored whole-file bytes, byte for byte
  kRemixNewPatch = 33,    // a new patch from the predecessor's content
  kRemixWhole = 40,       // the content, compressed anew
  kRemixReencoded = 65,   // the file's RamDif re-encoded as a patch against its predecessor
};

// Status of one source file, built for every source version up to the plan's last.
enum : uint32_t {
  kRemixStatusPatch = 1,             // stored as a patch (tag 8 = 3)
  kRemixStatusIdentical = 2,         // identical to its predecessor (tag 8 = 2)
  kRemixStatusIdenticalResized = 3,  // recorded identical, but the size differs: counts as a patch
  kRemixStatusReference = 4,         // no data (a reference-only version)
  kRemixStatusStart = 8,             // begins in its version: data stored whole
  kRemixStatusKindMask = 0xFFFF,
  // Need marks.
  kRemixNeedForNext = 0x10000,    // content: a needed file of the next version is built from it
  kRemixNeedContent = 0x20000,    // content of the file itself: new patch or whole file
  kRemixNeedAsBase = 0x40000,     // content: the predecessor of a new patch
  kRemixNeedRamDif = 0x80000,     // in-memory version: re-encoded patch
  kRemixNeedAnyContent = kRemixNeedForNext | kRemixNeedContent | kRemixNeedAsBase,
};

enum : int32_t {
  kRemixNoSourcePredecessor = -254,
  kRemixReferencePredecessor = -255,
};

struct RemixFileStatus {
  int32_t predecessor;  // index in the previous source version, or kRemix*Predecessor
  uint32_t kind;        // kRemixStatus* | need marks
  uint32_t storage;     // tag 8 (0 when absent)
};

// One output file of the plan.
struct RemixOutputFile {
  uint32_t action;
  uint32_t inserted;      // 1: inserted file `index` of the entry; 0: source file `index`
  uint32_t index;
  int32_t previousIndex;  // predecessor in the previous output version, output numbering; -1 none
  uint32_t predecessorInserted;  // the predecessor is an inserted file of the previous entry
  uint32_t predecessor;          // its index (source file of the previous entry's version, or inserted)
  uint32_t copyVersion;          // 17 and 24: where the stored bytes lie
  uint32_t copyFile;
};

struct RemixOutputVersion {
  uint32_t count = 0;    // output files
  uint32_t kept = 0;     // kept source files (they come first)
  HeapPtr<RemixOutputFile> files;
  HeapPtr<int32_t> outputOfSource;  // per source file: its output index, -1 when dropped
};

struct RemixPlanSettings {
  bool firstAsReference = false;
  bool keepPatches = true;
  bool keepChunks = true;
  bool baseAvailable = false;
  uint32_t baseVersion = 0;
};

// The planner: checks the plan, builds the statuses, chooses the actions and marks the needs. Nothing
// is written; a plan that fails here leaves no trace.
class RemixPlan {
 public:
  RemixPlan() = default;
  ~RemixPlan();
  RemixPlan(const RemixPlan&) = delete;
  RemixPlan& operator=(const RemixPlan&) = delete;

  // 0; -1 a bad plan (see CheckRemixPlan) or a plan that needs base files that were not given; -2
  // damaged predecessor records in the source; -3 memory.
  int Build(uint32_t versionCount, DirectoryInfo* const* infos, uint32_t entryCount, const RemixVersionEntry* entries,
            const RemixPlanSettings& settings);

  uint32_t entryCount() const { return entryCount_; }
  const RemixVersionEntry& entry(uint32_t k) const { return entries_[k]; }
  const RemixOutputVersion& output(uint32_t k) const { return outputs_[k]; }
  // Source versions 0 .. lastVersion() have statuses.
  uint32_t lastVersion() const { return entries_[entryCount_ - 1].sourceVersion; }
  const RemixFileStatus& status(uint32_t version, uint32_t file) const { return statuses_[version][file]; }
  uint32_t fileCount(uint32_t version) const { return infos_[version]->fileCount; }
  // Whether any file of the version carries a need mark of `marks`.
  bool VersionNeeds(uint32_t version, uint32_t marks) const;
  // Whether the file's content can be rebuilt: false when its chain of predecessors ends in a
  // reference-only file (no data) outside the version whose files the base folder holds.
  bool ContentAvailable(uint32_t version, uint32_t file) const;

 private:
  int BuildStatuses();
  void PlanEntry(uint32_t k);
  uint32_t PlanKeptFile(uint32_t k, uint32_t file, RemixOutputFile* out) const;
  void PlanInsertedFile(uint32_t k, uint32_t j, RemixOutputFile* out) const;
  void MarkNeeds();
  void MarkEntryNeeds(uint32_t k);

  DirectoryInfo* const* infos_ = nullptr;
  uint32_t versionCount_ = 0;
  const RemixVersionEntry* entries_ = nullptr;
  uint32_t entryCount_ = 0;
  RemixPlanSettings settings_;
  RemixFileStatus** statuses_ = nullptr;  // [version][file], versions 0 .. lastVersion()
  uint32_t statusVersions_ = 0;
  RemixOutputVersion* outputs_ = nullptr;
};

// The checks made before anything is written: at least one entry; source versions rising strictly
// and below versionCount, each with its information; with base files, the first at or above the base
// version; each link array as long as the version's file count and each link -1, -2, -3 or a valid
// index (a source file of the previous kept version, or, with linkToInserted, an inserted file of the
// previous entry); each inserted file named, with a disk path, and a predecessor that is -3 or a valid
// index in the same sense. The first entry has no previous version: its links and predecessors can
// only be -1, -2, -3. 0 or -1.
int CheckRemixPlan(uint32_t versionCount, DirectoryInfo* const* infos, uint32_t entryCount,
                   const RemixVersionEntry* entries, bool baseAvailable, uint32_t baseVersion);

// FileToAdd::previousIndex of a file without predecessor.
constexpr uint32_t kNoPreviousFile = 0xFFFFFFFFu;

// Whether an action writes the file against a predecessor (tag 7).
inline bool RemixActionHasPredecessor(uint32_t action) {
  return action == kRemixIdentical || (action & 1u) != 0;
}

}  // namespace ksw
