/*
 * Opens, reads, writes back and closes a container archive handle. OpenHandle reads the trailer
 * and directory table at the end of the data area, converting the older table kind to the current
 * one, then reads the tag-list-set block the table names; newBlocksPosition is set to where the
 * old set or table begins, so the next change overwrites them. ZtkFlushDirectoryTable writes a new
 * set, the table and a trailer holding the table's CRC-32 and length at that position, cuts the
 * data area there and writes the end record. A directory noted as damaged stops the table from
 * being written back.
 */
#include "core/container/ztk_file.h"

#include <zlib.h>

#include <cstring>
#include <string>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/container/directory_info.h"
#include "core/container/file_records.h"

namespace {

using namespace ksw::ztk;

// Passed to EnsureBufferCapacity as the grow step of the in-memory table buffer.
constexpr uint32_t kTableGrowStep = 96;

// Reports an I/O error under the container's name when the handle has an open file, otherwise with
// no name; its result is returned as the caller's result.
int Damaged(ZtkFile* h, ErrorInfoBlock** err, const char16_t* what) {
  return ksw::ReportError(err, kKswIoError, h && h->file ? h->file->name : nullptr, what);
}

// Works on a void* copy because EnsureBufferCapacity takes void**; h->table is only replaced when
// the call succeeds, so on failure the old buffer stays in place.
bool EnsureTable(ZtkFile* h, uint32_t needed) {
  void* t = h->table;
  if (!EnsureBufferCapacity(&t, &h->tableCapacity, needed, kTableGrowStep)) return false;
  h->table = static_cast<uint8_t*>(t);
  return true;
}

// The tag-list-set position a kind-5 table head names (0: none).
uint64_t TableSetPosition(const uint8_t* table) {
  // Joins the two 32-bit halves: a high word of 1 and a low word of 0x10 give 0x100000010.
  return (uint64_t(ksw::LoadU32(table + kTableSetHighOffset)) << 32) | ksw::LoadU32(table + kTableSetLowOffset);
}

// Always writes the current table kind and a zero reserved word, whatever kind was read, and
// splits the 64-bit set position into high and low words.
void StoreTableHead(uint8_t* table, uint32_t count, uint64_t setPosition) {
  ksw::StoreU32(table + kTableKindOffset, kTableKind);
  ksw::StoreU32(table + kTableCountOffset, count);
  ksw::StoreU32(table + kTableReservedOffset, 0);
  ksw::StoreU32(table + kTableSetHighOffset, uint32_t(setPosition >> 32));
  ksw::StoreU32(table + kTableSetLowOffset, uint32_t(setPosition));
}

// Does not close h->file. The caller closes it first, and the writer's tag lists are released
// before the set, the table and the handle.
void FreeHandle(ZtkFile* h) {
  ksw::ZtkResetWriter(h);
  FreeTagBlockFloat(h->tagSet);
  ZtkFree(h->table);
  ZtkFree(h);
}

// Reads the trailer and the table at the end of the data area into the handle (kind 4 becomes kind 5).
int ReadTable(ZtkFile* h, ErrorInfoBlock** err) {
  ZtkContainerFile* f = h->file;
  const uint64_t length = f->dataLength;
  // The trailer alone must fit, or there is no length word to read.
  if (length < kTrailerSize) return Damaged(h, err, u"damaged archive: no directory table");
  uint8_t trailer[kTrailerSize];
  if (SeekZtkData(f, length - kTrailerSize, err) != 0 || ksw::ReadZtkExact(f, trailer, kTrailerSize, err) != 0)
    return Damaged(h, err, u"cannot read the directory table");
  // The trailer's second word is the table length; its first word holds the CRC-32 that
  // ZtkFlushDirectoryTable writes.
  const uint32_t tableLength = ksw::LoadU32(trailer + 4);
  // Checked before the subtraction below, so an oversized length is refused instead of wrapping
  // tablePosition around.
  if (uint64_t(tableLength) + kTrailerSize > length) return Damaged(h, err, u"damaged archive: bad table length");
  const uint64_t tablePosition = length - kTrailerSize - tableLength;
  // At least the kind word must be present before it is read at the start of the table.
  if (tableLength < 4) return Damaged(h, err, u"damaged archive: bad table length");
  ksw::HeapPtr<uint8_t> raw(static_cast<uint8_t*>(ZtkMalloc(tableLength)));
  if (!raw) return ksw::ReportError(err, kKswNoMemory);
  if (SeekZtkData(f, tablePosition, err) != 0 || ksw::ReadZtkExact(f, raw.get(), tableLength, err) != 0)
    return Damaged(h, err, u"cannot read the directory table");
  // Seeking back to the table gives the block position where new blocks begin. If a set exists,
  // ReadTagSet later moves this back to the set's position.
  if (SeekZtkData(f, tablePosition, err) != 0 || GetZtkBlockPosition(f, &h->newBlocksPosition, nullptr) != 0)
    return Damaged(h, err, u"damaged archive: the table is not aligned");

  const uint32_t kind = ksw::LoadU32(raw.get() + kTableKindOffset);
  uint32_t count;
  if (kind == kTableKind) {
    if (tableLength < kTableHeadSize) return Damaged(h, err, u"damaged archive: bad table length");
    count = ksw::LoadU32(raw.get() + kTableCountOffset);
    // Dividing the room left after the head avoids overflow: with 100 bytes after the head and
    // 16-byte entries, a count above 6 is refused.
    if (count > (tableLength - kTableHeadSize) / kTableEntrySize)
      return Damaged(h, err, u"damaged archive: table count too large");
  } else if (kind == kOldTableKind) {
    if (tableLength < kOldTableHeadSize) return Damaged(h, err, u"damaged archive: bad table length");
    count = ksw::LoadU32(raw.get() + kTableCountOffset);
    if (count > (tableLength - kOldTableHeadSize) / kOldTableEntrySize)
      return Damaged(h, err, u"damaged archive: table count too large");
  } else {
    // Reported as a bad parameter rather than an I/O error. The text still begins with "damaged
    // archive", so IsDamageReport recognises it.
    return ksw::ReportError(err, kKswBadParameter, f->name, u"damaged archive: unknown directory table kind");
  }
  // Computed in 64 bits, so a large count of old entries cannot overflow before the UINT32_MAX
  // check.
  const uint64_t converted = kTableHeadSize + uint64_t(count) * kTableEntrySize;
  if (converted > UINT32_MAX) return Damaged(h, err, u"damaged archive: table too large");
  if (!EnsureTable(h, uint32_t(converted))) return ksw::ReportError(err, kKswNoMemory);
  uint64_t setPosition;
  if (kind == kTableKind) {
    std::memcpy(h->table + kTableHeadSize, raw.get() + kTableHeadSize, size_t(count) * kTableEntrySize);
    setPosition = TableSetPosition(raw.get());
  } else {
    // Each old entry's four 32-bit words become the fields of a current TableEntry, in order.
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = raw.get() + kOldTableHeadSize + i * kOldTableEntrySize;
      StoreTableEntry(h->table + kTableHeadSize + i * kTableEntrySize,
                      TableEntry{ksw::LoadU32(e), ksw::LoadU32(e + 4), ksw::LoadU32(e + 8), ksw::LoadU32(e + 12)});
    }
    // The old kind holds the set position in a single 32-bit word.
    setPosition = ksw::LoadU32(raw.get() + kOldTableSetOffset);
  }
  // The head is rebuilt as the current kind, so a converted table is written back in the current
  // layout.
  StoreTableHead(h->table, count, setPosition);
  h->tableEntries = count;
  h->tableLength = uint32_t(converted);
  h->directoryCount = count;
  return 0;
}

// Reads the tag-list-set block the table names.
int ReadTagSet(ZtkFile* h, uint64_t setPosition, ErrorInfoBlock** err) {
  ZtkContainerFile* f = h->file;
  uint8_t head[kTagSetHeadSize];
  // The head's first word must be the tag-set block kind, and its third word gives the payload
  // length, which may not exceed the data left.
  if (SeekZtkBlock(f, setPosition, err) != 0) return Damaged(h, err, u"damaged archive: tag lists outside the data");
  if (ksw::ReadZtkExact(f, head, kTagSetHeadSize, err) != 0) return Damaged(h, err, u"cannot read the archive's tag lists");
  const uint32_t length = ksw::LoadU32(head + 8);
  if (ksw::LoadU32(head) != kBlockTagSet || length > ksw::ZtkDataRemaining(f))
    return Damaged(h, err, u"damaged archive: bad tag-list block");
  // At least one byte is requested, so an empty set with length 0 still gets a buffer to parse.
  ksw::HeapPtr<uint8_t> packed(static_cast<uint8_t*>(ZtkMalloc(length ? length : 1)));
  if (!packed) return ksw::ReportError(err, kKswNoMemory);
  if (ksw::ReadZtkExact(f, packed.get(), length, err) != 0) return Damaged(h, err, u"cannot read the archive's tag lists");
  h->tagSet = ParseTagBlockFloat(packed.get(), length);
  if (!h->tagSet) return Damaged(h, err, u"damaged archive: bad tag lists");
  // New blocks start where the set stands, so the set, the table and the trailer are all
  // overwritten by the next write-back.
  h->newBlocksPosition = setPosition;
  return 0;
}

int OpenHandle(const ZtkFileParam* param, ZtkFile* h, ErrorInfoBlock** err) {
  // The parameter block carries its own size as its first field.
  const ZtkContainerFileParam fp{sizeof(ZtkContainerFileParam), param->mode, param->name};
  h->file = OpenZtkContainerFile(&fp, err);
  if (!h->file) return ksw::ReportError(err, kKswIoError, param->name);
  // A created container starts with an empty set and a table head with no entries. Its state stays
  // at writing, as set by ZtkFileOpen.
  if (param->mode == kZtkModeCreate) {
    h->tagSet = CreateTagBlockFloat();
    if (!h->tagSet || !EnsureTable(h, kTableHeadSize)) return ksw::ReportError(err, kKswNoMemory);
    StoreTableHead(h->table, 0, 0);
    h->tableLength = kTableHeadSize;
    // A new container is always finalised, even when no version is ever added, so that it can be
    // opened again.
    h->setChanged = h->tableChanged = 1;
    return 0;
  }
  int r = ReadTable(h, err);
  if (r != 0) return r;
  h->state = kZtkStateRest;
  const uint64_t setPosition = TableSetPosition(h->table);
  // A set position of 0 means the table names no set.
  if (setPosition != 0 && (r = ReadTagSet(h, setPosition, err)) != 0) return r;
  // After the table and set are read, the handle is returned to the start of the data area.
  if (SeekZtkData(h->file, 0, err) != 0) return Damaged(h, err, u"cannot position in the archive");
  if (!h->tagSet) {
    h->tagSet = CreateTagBlockFloat();
    if (!h->tagSet) return ksw::ReportError(err, kKswNoMemory);
    if (h->directoryCount > 0) {
      // Written by the first generation: version texts still stand in the directory blocks.
      if (!MarkOldCommentStorage(h->tagSet)) return ksw::ReportError(err, kKswNoMemory);
    } else {
      // Nothing but an empty set can stand before the table of an archive without versions (the table
      // cannot name a set at block position 0): new blocks begin at the start.
      h->newBlocksPosition = 0;
    }
  }
  return 0;
}

}  // namespace

namespace ksw {

// n is not checked here. Callers such as ZtkGetDirType keep it below directoryCount.
ztk::TableEntry ZtkTableEntry(const ZtkFile* h, uint32_t n) {
  return LoadTableEntry(h->table + kTableHeadSize + size_t(n) * kTableEntrySize);
}

// CheckedAdd refuses a table that would pass 32 bits. The count word in the head is updated on
// each append, so the buffer can be written as it stands.
bool ZtkAppendTableEntry(ZtkFile* h, const ztk::TableEntry& entry) {
  uint32_t needed;
  if (!CheckedAdd(h->tableLength, kTableEntrySize, &needed) || !EnsureTable(h, needed)) return false;
  StoreTableEntry(h->table + h->tableLength, entry);
  h->tableLength = needed;
  ++h->tableEntries;
  ++h->directoryCount;
  StoreU32(h->table + kTableCountOffset, h->directoryCount);
  return true;
}

namespace {

// The beginnings of the engine's reports of damaged archive bytes.
constexpr const char16_t* kDamageReports[] = {u"damaged archive", u"damaged data"};

// Returns the text just past a matching prefix, or nullptr. "damaged data: x" against "damaged
// archive" stops at 'd' versus 'a' and gives nullptr; an empty prefix matches any text.
const char16_t* AfterPrefix(const char16_t* text, const char16_t* prefix) {
  while (*prefix && *text == *prefix) ++text, ++prefix;
  return *prefix ? nullptr : text;
}

}  // namespace

// The match is exact and case-sensitive, and a block with no message never counts as a damage
// report.
bool IsDamageReport(const ErrorInfoBlock* err) {
  const char16_t* message = err ? ErrorMessage(err) : nullptr;
  if (!message) return false;
  for (const char16_t* prefix : kDamageReports)
    if (AfterPrefix(message, prefix)) return true;
  return false;
}

// Only "damaged archive: " is stripped. A "damaged data" message comes back whole, and a missing
// message gives an empty string.
const char16_t* DamageDetail(const ErrorInfoBlock* err) {
  const char16_t* message = err ? ErrorMessage(err) : nullptr;
  if (!message) return u"";
  if (const char16_t* rest = AfterPrefix(message, u"damaged archive: ")) return rest;
  return message;
}

// Only the lowest damaged directory number is kept. Later, higher numbers leave it unchanged.
void ZtkNoteDamagedDirectory(ZtkFile* h, uint32_t n) {
  if (h && n < h->damagedDirectory) h->damagedDirectory = n;
}

// For directory 3 the text reads "damaged archive: the directory of version 3 cannot be read;
// ...", which IsDamageReport counts as a damage report.
int ZtkRefuseWriteIfDamaged(ZtkFile* h, ErrorInfoBlock** err) {
  if (!h || h->damagedDirectory == kNoDamagedDirectory) return 0;
  std::u16string text = u"damaged archive: the directory of version ";
  for (char c : std::to_string(h->damagedDirectory)) text.push_back(char16_t(c));
  text += u" cannot be read; nothing is written to the archive";
  return ReportError(err, kKswIoError, h->file ? h->file->name : nullptr, text.c_str());
}

// Pointers and counts are zeroed after release, so calling this twice, as FreeHandle does after a
// flush, closes nothing twice.
void ZtkResetWriter(ZtkFile* h) {
  CloseTagList(h->directoryTagList);
  CloseTagList(h->introTagList);
  CloseTagList(h->fileTagList);
  CloseTagList(h->fileBlockTagList);
  ZtkFree(h->fileLists);
  h->directoryTagList = h->introTagList = h->fileTagList = h->fileBlockTagList = nullptr;
  h->fileLists = nullptr;
  h->fileListsLength = h->fileListsCapacity = 0;
  h->fileCount = 0;
}

}  // namespace ksw

int ZtkFileOpen(const ZtkFileParam* param, ZtkFile** handle, ErrorInfoBlock** err) {
  // Cleared first, so the caller sees nullptr on every failure path.
  if (handle) *handle = nullptr;
  if (!param || !handle || !param->name) return ksw::ReportError(err, kKswBadParameter);
  // An unknown mode has always been reported as -3, the engine's result for it; the error block
  // says what it was.
  if (!ksw::ZtkModeKnown(param->mode))
    return ksw::ReportError(err, kKswNoMemory, param->name, u"unknown open mode");
  auto* h = static_cast<ZtkFile*>(ZtkMalloc(sizeof(ZtkFile)));
  if (!h) return ksw::ReportError(err, kKswNoMemory);
  *h = ZtkFile{};
  h->state = kZtkStateWriting;
  h->mode = param->mode;
  h->feature = ZtkFeatureParam{0, 1, 0, 0};
  h->appendPosition = UINT64_MAX;
  h->announcedPlainSize = 0xFFFFFFFFu;
  h->damagedDirectory = ksw::kNoDamagedDirectory;
  const int r = OpenHandle(param, h, err);
  // The file is closed without the error slot, so the error OpenHandle reported is kept.
  if (r != 0) {
    if (h->file) CloseZtkContainerFile(h->file, nullptr);
    FreeHandle(h);
    return r;
  }
  *handle = h;
  return 0;
}

int ZtkOpen(const ZtkFileParam* param, ZtkFile** handle, ErrorInfoBlock** err) { return ZtkFileOpen(param, handle, err); }

// The handle is freed even when the flush or the close fails. A flush error wins, and a close
// failure after a good flush becomes kKswIoError.
int ZtkClose(ZtkFile* h, ErrorInfoBlock** err) {
  if (!h) return ksw::ReportError(err, kKswBadParameter);
  int result = 0;
  if (ksw::ZtkWritable(h)) result = ZtkFlushDirectoryTable(h, err);
  const int closed = CloseZtkContainerFile(h->file, err);
  if (result == 0 && closed != 0) result = kKswIoError;
  FreeHandle(h);
  return result;
}

int ZtkFlushDirectoryTable(ZtkFile* h, ErrorInfoBlock** err) {
  if (!h) return ksw::ReportError(err, kKswBadParameter);
  if (!ksw::ZtkWritable(h)) return 0;
  ZtkContainerFile* f = h->file;
  // Without table changes, only the end record is written below.
  if (h->tableChanged) {
    // Tables read from a damaged archive are never written back over it.
    if (const int refused = ksw::ZtkRefuseWriteIfDamaged(h, err)) return refused;
    // A version still being written is abandoned; so is a half-read block.
    ksw::ZtkResetWriter(h);
    // Positions at newBlocksPosition, so the old set and table are overwritten rather than kept.
    if (SeekZtkBlock(f, h->newBlocksPosition, err) != 0) return Damaged(h, err, u"cannot position in the archive");
    h->state = kZtkStateWriting;
    int e = 0;
    // Each later step runs only while e is still 0, so the first failure stops every following
    // write.
    PadZtkToAlignment(f, 1, &e, err);
    // Stays 0 when there is no tag set, so the table then names no set.
    uint64_t setPosition = 0;
    if (e == 0 && h->tagSet) {
      uint8_t* packed = nullptr;
      uint32_t length = 0;
      if (!SerializeTagBlockFloat(h->tagSet, &packed, &length)) return ksw::ReportError(err, kKswNoMemory);
      uint8_t head[kTagSetHeadSize];
      ksw::StoreU32(head, kBlockTagSet);
      // The second word counts the head as well; the third is the payload length that ReadTagSet
      // reads.
      ksw::StoreU32(head + 4, length + kTagSetHeadSize);
      ksw::StoreU32(head + 8, length);
      ksw::StoreU32(head + 12, 0);
      GetZtkBlockPosition(f, &setPosition, &e);
      if (e == 0) e = ksw::WriteZtkExact(f, head, sizeof head, err);
      if (e == 0) e = ksw::WriteZtkExact(f, packed, length, err);
      ZtkFree(packed);
    }
    if (e == 0) {
      StoreTableHead(h->table, h->directoryCount, setPosition);
      PadZtkToAlignment(f, 1, &e, err);
    }
    if (e == 0) e = ksw::WriteZtkExact(f, h->table, h->tableLength, err);
    if (e == 0) {
      uint8_t trailer[kTrailerSize];
      // The trailer holds the table's CRC-32 and its length, which ReadTable takes from offset 4.
      ksw::StoreU32(trailer, uint32_t(crc32(0, h->table, h->tableLength)));
      ksw::StoreU32(trailer + 4, h->tableLength);
      e = ksw::WriteZtkExact(f, trailer, sizeof trailer, err);
    }
    if (e != 0) return Damaged(h, err, u"cannot write the archive's directory table");
    // The data area now ends just after the trailer, dropping whatever followed the old table.
    ksw::SetZtkDataLength(f, f->position);
    // Returning to newBlocksPosition means the next version again overwrites the set and table
    // just written.
    if (SeekZtkBlock(f, h->newBlocksPosition, err) != 0) return Damaged(h, err, u"cannot position in the archive");
    h->tableChanged = h->setChanged = 0;
  }
  return WriteZtkEndRecord(f, err);
}

int ZtkGetNbDir(ZtkFile* h, uint32_t* count, ErrorInfoBlock** err) {
  if (!h || !count) return ksw::ReportError(err, kKswBadParameter);
  *count = h->directoryCount;
  return 0;
}

// Errors are returned as codes without an error block. The handle must be at rest and n below the
// directory count.
int ZtkGetDirType(ZtkFile* h, uint32_t n, uint32_t* type) {
  if (!h || !type || !ksw::ZtkAtRest(h) || n >= h->directoryCount) return kKswBadParameter;
  *type = ksw::ZtkTableEntry(h, n).directoryType;
  return 0;
}

TagBlockFloat* GetZtkTagBlockFloat(ZtkFile* h) { return h ? h->tagSet : nullptr; }

int SetZtkFeatureParam(ZtkFile* h, const ZtkFeatureParam* feature) {
  if (!h || !feature) return kKswBadParameter;
  h->feature = *feature;
  return 0;
}

// Returns the previous table-changed flag. A handle that is not writable reports 0 and is left
// unmarked.
int MarkZtkChanged(ZtkFile* h) {
  if (!h || !ksw::ZtkWritable(h)) return 0;
  const int previous = int(h->tableChanged);
  h->setChanged = h->tableChanged = 1;
  return previous;
}

int CopyZtkDirectoryUserTags(ZtkFile* source, ZtkFile* destination, uint32_t a, uint32_t b) {
  if (!source || !source->tagSet || !destination) return 0;
  if (!destination->tagSet && !(destination->tagSet = CreateTagBlockFloat())) return 0;
  uint32_t copied = 0;
  const int r = ksw::CopyDirectoryUserTagsCounted(source->tagSet, a, destination->tagSet, b, &copied);
  // The destination is marked changed only when at least one tag was copied.
  if (copied) MarkZtkChanged(destination);
  return r;
}

// A hash flag is turned on only when every counted file carries that hash, and off only when none
// does; a mix leaves it as it was. For example, with three files of which two have MD5, storeMD5
// is unchanged. Files stored as identical are not counted. One with no encoded data in any version
// after the first sets currentFormat to 1. The result is 1 when the feature settings changed.
int AdaptZtkFileFeature(ZtkFile* h, DirectoryInfo* const* list, uint32_t count) {
  if (!h || !list) return 0;
  // Per hash: how many files carry it and how many do not.
  uint64_t with[3] = {}, without[3] = {};
  bool identicalWithoutData = false;
  for (uint32_t v = 0; v < count; ++v) {
    const DirectoryInfo* info = list[v];
    if (!info) continue;
    for (uint32_t i = 0; i < info->fileCount; ++i) {
      const DirectoryInfoFile& file = info->files[i];
      uint32_t kind = 0;
      const bool identical = info->fileTagLists && ksw::GetTagU32(info->fileTagLists[i], kTagStorageKind, &kind) &&
                             kind == kStorageIdentical;
      if (identical) {
        if (v > 0 && file.encodedSize == 0) identicalWithoutData = true;
        continue;
      }
      const uint32_t has[3] = {file.hasMD5, file.hasSHA1, file.hasSHA256};
      for (int k = 0; k < 3; ++k) (has[k] ? with : without)[k]++;
    }
  }
  ZtkFeatureParam f = h->feature;
  if (identicalWithoutData) f.currentFormat = 1;
  uint32_t* flags[3] = {&f.storeMD5, &f.storeSHA1, &f.storeSHA256};
  for (int k = 0; k < 3; ++k) {
    if (with[k] && !without[k]) *flags[k] = 1;
    if (!with[k] && without[k]) *flags[k] = 0;
  }
  const bool changed = std::memcmp(&f, &h->feature, sizeof f) != 0;
  h->feature = f;
  return changed ? 1 : 0;
}

uint32_t GetKswVersion(void) { return 0x4000000; }
uint32_t GetKswVersionDate(void) { return 0x7e70000; }

int ZtkSeekToBlock(ZtkFile* h, uint64_t blockPosition, ErrorInfoBlock** err) {
  // Refused while a directory or file is being written. After a successful seek the handle is at
  // rest.
  if (!h || (h->state >= kZtkStateDirectoryBegun && h->state <= kZtkStateFileData))
    return ksw::ReportError(err, kKswBadParameter);
  if (SeekZtkBlock(h->file, blockPosition, err) != 0)
    return Damaged(h, err, u"damaged archive: block position outside the data");
  h->state = kZtkStateRest;
  return 0;
}
