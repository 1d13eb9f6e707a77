// The archive handle, ZtkFile: opens, creates, finalises and closes a container, holding its
// directory table, its tag-list set, the reader's and the writer's state and the feature record.
//
// Opening:  ZtkFileOpen({16, mode, name}, &h, &err)  mode 2 read, 4 read and write, 12 create.
//           Read/write and read handles start with the reader at rest (state 32), a created one
//           positioned for writing (state 1). ZtkClose(h, &err) finalises when anything changed.
//
// Reading (ztk_reader.h), from rest:
//   ZtkSeekDirectory(h, n) -> ZtkRGetNextBlockType (3) -> ZtkRGetNextDir -> ZtkRFreeAllDirTag
//   ZtkSeekToBlock(h, filePosition) -> ZtkRGetNextBlockType (1) -> ZtkROpenNextFileAndTagBeforeFile
//     -> ZtkRReadFileEncoded ... -> ZtkRReadGetPostFile (back at rest)
//   An intro block (type 2) is read with ZtkRGetNextDirIntro. A failed read leaves the state as it
//   was: seek again (directory or block) or close.
//
// Writing (ztk_writer.h), on modes 4 and 12, one version at a time:
//   ZtkBeginDirectory(h, type)
//     for each file: ZtkBeginFile(h, type, plainSize or 0xFFFFFFFF)
//                    ZtkSetFileTag(h, tag, data, length) ...        (name 2, date 3, kind 8, ...)
//                    ZtkWriteFileEncoded(h, bytes, n) ...           (none for a file without data)
//                    ZtkEndFile(h, plainSize, &checksums, withoutData)
//   ZtkEndDirectory(h)
//   ZtkFlushDirectoryTable(h)   -- writes set, table, trailer, end record: the file is complete.
// Reading and writing may alternate: writing always resumes where new blocks begin (the old set and
// table are overwritten and written again by the next finalisation).
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/container/container_file.h"
#include "core/container/container_format.h"
#include "core/container/tag_set.h"
#include "core/platform/export.h"

typedef struct DirectoryInfo DirectoryInfo;

// Open parameters: record size (16 in a 64-bit build), open mode, UTF-16 file name.
typedef struct ZtkFileParam {
  uint32_t size;
  uint32_t mode;  // kZtkMode*
  const char16_t* name;
} ZtkFileParam;

enum : uint32_t {
  kZtkModeRead = 2,
  kZtkModeReadWrite = 4,
  kZtkModeCreate = 12,
};

namespace ksw {
// The three open modes, and those that write (read and write, create).
inline bool ZtkModeKnown(uint32_t mode) {
  return mode == kZtkModeRead || mode == kZtkModeReadWrite || mode == kZtkModeCreate;
}
inline bool ZtkModeWritable(uint32_t mode) { return mode == kZtkModeReadWrite || mode == kZtkModeCreate; }
}  // namespace ksw

// Which checksums new versions store, and whether a file identical to the previous version's file is
// written without data (current format, 1) or as a short identical-file patch (0).
typedef struct ZtkFeatureParam {
  uint32_t currentFormat;
  uint32_t storeMD5;
  uint32_t storeSHA1;
  uint32_t storeSHA256;
} ZtkFeatureParam;

// Handle states.
enum : uint32_t {
  kZtkStateWriting = 1,        // positioned for writing
  kZtkStateDirectoryBegun = 18,  // intro block pending
  kZtkStateBetweenFiles = 19,
  kZtkStateFileBegun = 20,     // nothing of the file written yet
  kZtkStateFileData = 21,
  kZtkStateRest = 32,          // reader between blocks
  kZtkStateFileType = 33,
  kZtkStateIntroType = 35,
  kZtkStateDirectoryType = 36,
  kZtkStateReservedType = 37,
  kZtkStateFileOpen = 47,      // reader inside a file's encoded data
};

struct ZtkFile {
  ZtkContainerFile* file;
  uint32_t directoryCount;
  TagBlockFloat* tagSet;

  // Writer: the version being written.
  uint32_t directoryType;
  uint64_t introPosition;      // block position of its intro block
  TagList* directoryTagList;   // the directory block's own list (written empty)
  TagList* introTagList;       // the intro block's list (written empty)
  uint8_t* fileLists;          // packed file tag lists of the directory block
  uint32_t fileListsLength;
  uint32_t fileListsCapacity;
  uint32_t fileCount;
  // Writer: the file being written.
  uint32_t fileHeadSize;                 // 24 or 32
  uint8_t fileHead[32];
  uint64_t fileBlockPosition;            // block position of its file block
  ksw::ztk::FileLocation fileLocation;   // its location record
  uint64_t blockBytesWritten;
  uint64_t encodedWritten;
  uint32_t encodedCrc;
  TagList* fileTagList;       // the file's list for the directory block
  TagList* fileBlockTagList;  // the file block's own list (written empty)
  uint64_t announcedPlainSize;  // 0xFFFFFFFF when not announced

  // Reader: the file being read.
  uint64_t readEncodedTotal;
  uint64_t readEncoded;
  uint32_t readCrc;

  uint32_t state;
  uint32_t lastBlockType;
  uint32_t mode;
  uint64_t newBlocksPosition;  // block position where the next version (or the set) is written
  uint64_t appendPosition;     // current append block position, UINT64_MAX until the writer starts

  // The directory table, kept in its kind-5 layout: a 20-byte head, then 24 bytes per directory.
  uint8_t* table;
  uint32_t tableEntries;
  uint32_t tableLength;
  uint32_t tableCapacity;

  ZtkFeatureParam feature;
  uint32_t setChanged;
  uint32_t tableChanged;

  // The first version whose directory could not be read (kNoDamagedDirectory: none seen). Nothing is
  // written to an archive once one was seen: a change would build on a table that lies.
  uint32_t damagedDirectory;
};
typedef struct ZtkFile ZtkFile;

KSW_API int ZtkFileOpen(const ZtkFileParam* param, ZtkFile** handle, ErrorInfoBlock** err);
KSW_API int ZtkOpen(const ZtkFileParam* param, ZtkFile** handle, ErrorInfoBlock** err);
KSW_API int ZtkClose(ZtkFile* handle, ErrorInfoBlock** err);
KSW_API int ZtkGetNbDir(ZtkFile* handle, uint32_t* count, ErrorInfoBlock** err);
KSW_API int ZtkGetDirType(ZtkFile* handle, uint32_t n, uint32_t* type);
KSW_API TagBlockFloat* GetZtkTagBlockFloat(ZtkFile* handle);
KSW_API int SetZtkFeatureParam(ZtkFile* handle, const ZtkFeatureParam* feature);
KSW_API int MarkZtkChanged(ZtkFile* handle);
KSW_API int AdaptZtkFileFeature(ZtkFile* handle, DirectoryInfo* const* list, uint32_t count);
KSW_API int CopyZtkDirectoryUserTags(ZtkFile* source, ZtkFile* destination, uint32_t a, uint32_t b);
KSW_API uint32_t GetKswVersion(void);
KSW_API uint32_t GetKswVersionDate(void);

// Finalises: writes the tag-list set, the table and its trailer where new blocks begin (when the
// table changed), then the header lengths and the end record. A version still being written is
// abandoned: its blocks are overwritten. 0, or the first failure.
KSW_API int ZtkFlushDirectoryTable(ZtkFile* handle, ErrorInfoBlock** err);

// Positions the reader at a block (for instance a file block named by a location record) and leaves
// it at rest, ready for ZtkRGetNextBlockType. Allowed whenever no version is being written.
// 0, -1 wrong state, -2 a position outside the data area.
KSW_EXTERN_C int ZtkSeekToBlock(ZtkFile* handle, uint64_t blockPosition, ErrorInfoBlock** err);

namespace ksw {

constexpr uint32_t kNoDamagedDirectory = 0xFFFFFFFFu;
// Notes that directory n could not be read (the lowest one noted is kept).
void ZtkNoteDamagedDirectory(ZtkFile* handle, uint32_t n);
// The first directory found unreadable so far, or kNoDamagedDirectory.
inline uint32_t ZtkDamagedDirectory(const ZtkFile* h) { return h ? h->damagedDirectory : kNoDamagedDirectory; }
// The refusal of every write to a handle that noted a damaged directory: -2 with the reason in the
// error slot, or 0 when the handle may be written.
int ZtkRefuseWriteIfDamaged(ZtkFile* handle, ErrorInfoBlock** err);

// Whether an engine report says that an archive's bytes are damaged (its header, end record, table,
// a directory or a file's data), as opposed to a file that cannot be opened, read or written.
bool IsDamageReport(const ErrorInfoBlock* err);
// What the damage report says was found, without its leading "damaged archive: " ("" when nothing).
const char16_t* DamageDetail(const ErrorInfoBlock* err);

// The table entry of directory n (n < directoryCount).
ztk::TableEntry ZtkTableEntry(const ZtkFile* handle, uint32_t n);
bool ZtkAppendTableEntry(ZtkFile* handle, const ztk::TableEntry& entry);
// States in which no version is being written and no block is half read.
inline bool ZtkAtRest(const ZtkFile* h) { return h->state == kZtkStateWriting || h->state == kZtkStateRest; }
inline bool ZtkWritable(const ZtkFile* h) { return ZtkModeWritable(h->mode); }
// Frees the writer's per-directory and per-file lists and buffers.
void ZtkResetWriter(ZtkFile* handle);

}  // namespace ksw
