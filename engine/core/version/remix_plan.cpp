#include "core/version/remix_plan.h"

#include <new>

#include "core/base/bytes.h"
#include "core/base/wide_string.h"
#include "core/container/container_format.h"
#include "core/container/tag_list.h"

namespace ksw {

namespace {

bool ValidLink(int32_t link, int32_t toInserted, uint32_t previousFiles, uint32_t previousInserted) {
  if (link == kRemixLinkDrop || link == kRemixLinkKeep || link == kRemixLinkWhole) return true;
  if (link < 0) return false;
  return uint32_t(link) < (toInserted ? previousInserted : previousFiles);
}

const TagList* FileTags(const DirectoryInfo* info, uint32_t file) {
  return info->fileTagLists ? info->fileTagLists[file] : nullptr;
}

// Tag 7 {1, index}: the file's predecessor in the previous version.
bool PreviousIndexTag(const TagList* tags, uint32_t* index) {
  const void* data;
  uint32_t length;
  if (!GetTag(tags, kTagPreviousIndex, &data, &length) || length < 8) return false;
  if (LoadU32(data) != 1) return false;
  *index = LoadU32(static_cast<const uint8_t*>(data) + 4);
  return true;
}

}  // namespace

int CheckRemixPlan(uint32_t versionCount, DirectoryInfo* const* infos, uint32_t entryCount,
                   const RemixVersionEntry* entries, bool baseAvailable, uint32_t baseVersion) {
  if (!infos || !entries || entryCount == 0) return -1;
  if (baseAvailable && entries[0].sourceVersion < baseVersion) return -1;
  uint32_t previousFiles = 0, previousInserted = 0;
  for (uint32_t k = 0; k < entryCount; ++k) {
    const RemixVersionEntry& e = entries[k];
    if (e.sourceVersion >= versionCount) return -1;
    if (k > 0 && e.sourceVersion <= entries[k - 1].sourceVersion) return -1;
    const DirectoryInfo* info = infos[e.sourceVersion];
    if (!info || (info->fileCount && !info->files)) return -1;
    if (e.fileCount != info->fileCount) return -1;
    if (e.fileCount && !e.links) return -1;
    for (uint32_t i = 0; i < e.fileCount; ++i) {
      if (!ValidLink(e.links[i].link, e.links[i].linkToInserted, previousFiles, previousInserted)) return -1;
    }
    if (e.insertedCount && !e.inserted) return -1;
    for (uint32_t j = 0; j < e.insertedCount; ++j) {
      const RemixInsertedFile& f = e.inserted[j];
      if (!f.name || !f.diskPath) return -1;
      if (f.predecessorIndex == kRemixNoPredecessor) continue;
      if (f.predecessorIndex >= (f.predecessorIsInserted ? previousInserted : previousFiles)) return -1;
    }
    previousFiles = e.fileCount;
    previousInserted = e.insertedCount;
  }
  return 0;
}

RemixPlan::~RemixPlan() {
  // The caller's plan may be gone already: only what the planner owns is read here.
  if (statuses_) {
    for (uint32_t v = 0; v < statusVersions_; ++v) ZtkFree(statuses_[v]);
    ZtkFree(statuses_);
  }
  if (outputs_) {
    for (uint32_t k = 0; k < entryCount_; ++k) outputs_[k].~RemixOutputVersion();
    ZtkFree(outputs_);
  }
}

bool RemixPlan::VersionNeeds(uint32_t version, uint32_t marks) const {
  if (version > lastVersion()) return false;
  for (uint32_t i = 0; i < fileCount(version); ++i) {
    if (statuses_[version][i].kind & marks) return true;
  }
  return false;
}

int RemixPlan::Build(uint32_t versionCount, DirectoryInfo* const* infos, uint32_t entryCount,
                     const RemixVersionEntry* entries, const RemixPlanSettings& settings) {
  if (statuses_ || outputs_) return -1;
  const int check = CheckRemixPlan(versionCount, infos, entryCount, entries, settings.baseAvailable,
                                   settings.baseVersion);
  if (check) return check;
  infos_ = infos;
  versionCount_ = versionCount;
  entries_ = entries;
  entryCount_ = entryCount;
  settings_ = settings;
  const int statusResult = BuildStatuses();
  if (statusResult) return statusResult;

  outputs_ = HeapAlloc<RemixOutputVersion>(entryCount);
  if (!outputs_) return -3;
  for (uint32_t k = 0; k < entryCount; ++k) new (&outputs_[k]) RemixOutputVersion();
  for (uint32_t k = 0; k < entryCount; ++k) {
    const RemixVersionEntry& e = entries[k];
    RemixOutputVersion& o = outputs_[k];
    o.files.reset(HeapAlloc<RemixOutputFile>(uint64_t(e.fileCount) + e.insertedCount + 1));
    o.outputOfSource.reset(HeapAlloc<int32_t>(uint64_t(e.fileCount) + 1));
    if (!o.files || !o.outputOfSource) return -3;
  }
  for (uint32_t k = 0; k < entryCount; ++k) PlanEntry(k);
  MarkNeeds();

  // Content of a reference-only first version can only come from base files.
  if (!settings_.baseAvailable) {
    for (uint32_t i = 0; i < fileCount(0); ++i) {
      const RemixFileStatus& s = statuses_[0][i];
      if ((s.kind & kRemixStatusKindMask) == kRemixStatusReference &&
          (s.kind & (kRemixNeedAnyContent | kRemixNeedRamDif)))
        return -1;
    }
  }
  return 0;
}

int RemixPlan::BuildStatuses() {
  const uint32_t last = lastVersion();
  statuses_ = HeapAlloc<RemixFileStatus*>(uint64_t(last) + 1);
  if (!statuses_) return -3;
  statusVersions_ = last + 1;
  for (uint32_t v = 0; v <= last; ++v) statuses_[v] = nullptr;
  for (uint32_t v = 0; v <= last; ++v) {
    const DirectoryInfo* info = infos_[v];
    if (!info || (info->fileCount && !info->files)) return -1;
    statuses_[v] = HeapAlloc<RemixFileStatus>(uint64_t(info->fileCount) + 1);
    if (!statuses_[v]) return -3;
    const bool referenceFirst = v == 0 && info->directoryType == TYPEDIR_FILECRCONLY;
    for (uint32_t i = 0; i < info->fileCount; ++i) {
      RemixFileStatus& s = statuses_[v][i];
      const TagList* tags = FileTags(info, i);
      s.storage = 0;
      GetTagU32(tags, kTagStorageKind, &s.storage);
      s.predecessor = kRemixNoSourcePredecessor;
      s.kind = kRemixStatusStart;
      if (referenceFirst) {
        s.predecessor = kRemixReferencePredecessor;
        s.kind = kRemixStatusReference;
        continue;
      }
      if (s.storage == kStorageReferenceOnly) {
        // No data: its content can never be copied, only rebuilt from base files.
        s.kind = kRemixStatusReference;
        continue;
      }
      if (v == 0 || (s.storage != kStorageIdentical && s.storage != kStoragePatch)) continue;
      // A patch or an identical file must name a predecessor that exists: anything else is damaged.
      uint32_t previous;
      if (!PreviousIndexTag(tags, &previous) || previous >= infos_[v - 1]->fileCount) return -2;
      s.predecessor = int32_t(previous);
      if (s.storage == kStoragePatch && info->files[i].encodedSize == 0) {
        // A patch without bytes: an identical file of another size, turned into a patch when the
        // information was read. It changes the content and has nothing to copy.
        s.kind = kRemixStatusIdenticalResized;
      } else if (s.storage == kStoragePatch) {
        s.kind = kRemixStatusPatch;
      } else {
        const bool resized = info->files[i].size != infos_[v - 1]->files[previous].size;
        s.kind = resized ? kRemixStatusIdenticalResized : kRemixStatusIdentical;
      }
    }
  }
  return 0;
}

void RemixPlan::PlanEntry(uint32_t k) {
  const RemixVersionEntry& e = entries_[k];
  RemixOutputVersion& o = outputs_[k];
  uint32_t n = 0;
  for (uint32_t i = 0; i < e.fileCount; ++i) {
    if (e.links[i].link == kRemixLinkDrop) {
      o.outputOfSource.get()[i] = -1;
      continue;
    }
    o.outputOfSource.get()[i] = int32_t(n);
    RemixOutputFile& f = o.files.get()[n++];
    f = RemixOutputFile{};
    f.index = i;
    f.previousIndex = -1;
    f.action = PlanKeptFile(k, i, &f);
  }
  o.kept = n;
  for (uint32_t j = 0; j < e.insertedCount; ++j) {
    RemixOutputFile& f = o.files.get()[n++];
    f = RemixOutputFile{};
    f.inserted = 1;
    f.index = j;
    f.previousIndex = -1;
    PlanInsertedFile(k, j, &f);
  }
  o.count = n;
  // Predecessor indexes in output numbering; a predecessor dropped from the previous output version
  // cannot be referred to: the file is stored whole.
  for (uint32_t m = 0; m < n; ++m) {
    RemixOutputFile& f = o.files.get()[m];
    if (!RemixActionHasPredecessor(f.action)) continue;
    const RemixOutputVersion& p = outputs_[k - 1];
    if (f.predecessorInserted) {
      f.previousIndex = int32_t(p.kept + f.predecessor);
    } else {
      f.previousIndex = p.outputOfSource.get()[f.predecessor];
    }
    if (f.previousIndex < 0) {
      f.action = kRemixWhole;
      f.predecessorInserted = 0;
      f.predecessor = 0;
    }
  }
}

// The chain of a kept file: its predecessors back through the source versions after the previous
// entry's version. Returns the action; fills predecessor and copy source.
uint32_t RemixPlan::PlanKeptFile(uint32_t k, uint32_t file, RemixOutputFile* out) const {
  const RemixVersionEntry& e = entries_[k];
  const RemixFileLink link = e.links[file];
  if (k == 0) {
    if (settings_.firstAsReference) return kRemixReference;
    if (link.link == kRemixLinkWhole) return kRemixWhole;
    const bool copyable = (statuses_[e.sourceVersion][file].kind & kRemixStatusKindMask) == kRemixStatusStart;
    if (settings_.baseAvailable || e.sourceVersion != 0 || !settings_.keepChunks || !copyable) return kRemixWhole;
    out->copyVersion = e.sourceVersion;
    out->copyFile = file;
    return kRemixCopyData;
  }
  if (link.link >= 0 && link.linkToInserted) {
    out->predecessorInserted = 1;
    out->predecessor = uint32_t(link.link);
    return kRemixNewPatch;
  }
  if (link.link == kRemixLinkWhole) return kRemixWhole;

  const uint32_t previousVersion = entries_[k - 1].sourceVersion;
  uint32_t w = e.sourceVersion, f = file;
  uint32_t patches = 0;
  bool copyAllowed = settings_.keepPatches;
  uint32_t patchVersion = 0, patchFile = 0;
  enum { kReached, kStarts, kBroken } end = kBroken;
  while (true) {
    if (w == previousVersion) {
      end = kReached;
      break;
    }
    const RemixFileStatus& s = statuses_[w][f];
    const uint32_t kind = s.kind & kRemixStatusKindMask;
    if (kind == kRemixStatusStart || kind == kRemixStatusReference) {
      end = kStarts;
      break;
    }
    if (kind == kRemixStatusPatch) {
      if (++patches == 1) {
        patchVersion = w;
        patchFile = f;
      } else {
        copyAllowed = false;
      }
    } else if (kind == kRemixStatusIdenticalResized) {
      // Recorded identical but of another size: the content changed, so it counts as a patch, and
      // there is no stored patch to copy.
      ++patches;
      copyAllowed = false;
    }
    if (s.predecessor < 0 || uint32_t(s.predecessor) >= infos_[w - 1]->fileCount) break;
    f = uint32_t(s.predecessor);
    --w;
  }

  uint32_t action = kRemixWhole;
  bool hasChainPredecessor = false;
  if (end == kStarts) {
    if (patches == 0 && settings_.keepChunks && (statuses_[w][f].kind & kRemixStatusKindMask) == kRemixStatusStart) {
      out->copyVersion = w;
      out->copyFile = f;
      action = kRemixCopyData;
    }
  } else if (end == kReached) {
    hasChainPredecessor = true;
    out->predecessor = f;
    if (patches == 0) {
      action = kRemixIdentical;
    } else if (patches == 1 && copyAllowed && settings_.keepChunks) {
      out->copyVersion = patchVersion;
      out->copyFile = patchFile;
      action = kRemixCopyPatch;
    } else {
      action = settings_.keepPatches ? kRemixReencoded : kRemixNewPatch;
    }
  }
  // An explicit predecessor other than the chain's own: the stored patches and the in-memory version
  // both describe the file against the chain's predecessor, so only a new patch is right.
  if (link.link >= 0 && !(hasChainPredecessor && out->predecessor == uint32_t(link.link))) {
    out->predecessor = uint32_t(link.link);
    out->copyVersion = out->copyFile = 0;
    action = kRemixNewPatch;
  }
  return action;
}

void RemixPlan::PlanInsertedFile(uint32_t k, uint32_t j, RemixOutputFile* out) const {
  const RemixInsertedFile& f = entries_[k].inserted[j];
  if (k == 0) {
    out->action = settings_.firstAsReference ? kRemixReference : kRemixWhole;
    return;
  }
  if (f.predecessorIndex == kRemixNoPredecessor) {
    out->action = kRemixWhole;
    return;
  }
  out->predecessor = f.predecessorIndex;
  out->predecessorInserted = f.predecessorIsInserted ? 1 : 0;
  // An inserted file has no in-memory version: a new patch, or identical when it is the very file
  // inserted before.
  out->action = kRemixNewPatch;
  if (f.predecessorIsInserted &&
      zkUnicodeStrcmp(f.diskPath, entries_[k - 1].inserted[f.predecessorIndex].diskPath) == 0)
    out->action = kRemixIdentical;
}

bool RemixPlan::ContentAvailable(uint32_t version, uint32_t file) const {
  // Back through the predecessors to where the content begins: data stored whole, the base folder's
  // version, or a reference-only file, which has none.
  while (true) {
    const RemixFileStatus& s = statuses_[version][file];
    if (settings_.baseAvailable && version == settings_.baseVersion) return true;
    const uint32_t kind = s.kind & kRemixStatusKindMask;
    if (kind == kRemixStatusReference) return false;
    if (kind == kRemixStatusStart || s.predecessor < 0 || version == 0) return true;
    file = uint32_t(s.predecessor);
    --version;
  }
}

void RemixPlan::MarkEntryNeeds(uint32_t k) {
  const RemixVersionEntry& e = entries_[k];
  const RemixOutputVersion& o = outputs_[k];
  const uint32_t v = e.sourceVersion;
  for (uint32_t m = 0; m < o.count; ++m) {
    const RemixOutputFile& f = o.files.get()[m];
    if (!f.inserted && (f.action == kRemixNewPatch || f.action == kRemixWhole))
      statuses_[v][f.index].kind |= kRemixNeedContent;
    if (f.action == kRemixNewPatch && !f.predecessorInserted)
      statuses_[entries_[k - 1].sourceVersion][f.predecessor].kind |= kRemixNeedAsBase;
    if (f.action == kRemixReencoded) {
      // The in-memory versions of the whole chain compose into one description against the previous
      // entry's file, the base they are built on. Their copies only name places in that base, so its
      // content is rebuilt when it can be and otherwise not asked for: a reference-only file without
      // base files (a patch archive's old file) keeps the chain read from its patches alone.
      const uint32_t previousVersion = entries_[k - 1].sourceVersion;
      uint32_t w = v, i = f.index;
      while (w > previousVersion) {
        RemixFileStatus& s = statuses_[w][i];
        s.kind |= kRemixNeedRamDif;
        i = uint32_t(s.predecessor);
        --w;
      }
      if (ContentAvailable(previousVersion, i)) statuses_[previousVersion][i].kind |= kRemixNeedForNext;
    }
  }
}

void RemixPlan::MarkNeeds() {
  for (uint32_t k = 0; k < entryCount_; ++k) MarkEntryNeeds(k);
  // A file whose content is needed is rebuilt from its predecessor's content.
  const uint32_t floor = settings_.baseAvailable ? settings_.baseVersion : 0;
  for (uint32_t v = lastVersion(); v > floor; --v) {
    for (uint32_t i = 0; i < fileCount(v); ++i) {
      const RemixFileStatus& s = statuses_[v][i];
      if (!(s.kind & kRemixNeedAnyContent) || s.predecessor < 0) continue;
      statuses_[v - 1][s.predecessor].kind |= kRemixNeedForNext;
    }
  }
}

}  // namespace ksw
