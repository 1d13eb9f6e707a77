// Extracting a version: ExtractDirectory rebuilds every file of one recorded version from a table of
// targets (FileToExtract), decoding stored data or applying stored patches to their references (files
// or versions held in memory), and writes, keeps in memory or rewrites in place each result, with
// size and checksum checks, dates, progress and extraction events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/dates.h"
#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/container/progress.h"
#include "core/container/ztk_file.h"
#include "core/patch/ramdif.h"
#include "core/platform/export.h"

// What a target entry of ExtractDirectory produces (FileToExtract.kind). Not to be confused with the
// extraction modes a caller of DoMultiExtracting chooses per file (ExtractMode, multi_extract.h),
// which are translated into these.
enum ExtractTargetKind : uint32_t {
  kExtractPlain = 1,             // the plain file at the target path (a patch is applied to the mapped reference)
  kExtractEncoded = 2,           // the file's encoded bytes exactly as stored (identical files: their short patch)
  kExtractInMemory = 3,          // a new RamDif over the entry's in-memory version; nothing written
  kExtractMerged = 4,            // as 3, then expanded against the reference file into the target
  kExtractReencoded = 5,         // the stored patch re-encoded through the entry's RamDif into the target
  kExtractInPlace = 6,           // the reference file is rewritten into the target, then moved to the target path
  kExtractInPlaceNoChecksum = 7, // as 6, without checksums
};

// One target of ExtractDirectory, one per file of the version in file order. Both paths are engine
// heap strings (ZtkMalloc) owned by the table: ExtractDirectory stores the temporary names it makes
// in targetPath, and whoever built the table frees them with ZtkFree.
typedef struct FileToExtract {
  char16_t* targetPath;     // where the rebuilt file goes; may be empty, see temporary
  char16_t* referencePath;  // the previous version's file a patch is applied to; empty for a new file
  uint32_t temporary;       // the target is a temporary file (a name is made for an empty path)
  int32_t skip;             // 1: the file is not wanted
  uint32_t kind;            // ExtractTargetKind
  RamDif* ramDif;           // in: the previous version held in memory; out: the rebuilt one (kind 3)
  uint32_t done;            // out: rebuilt and checked
  uint32_t skippedByCaller; // out: the progress callback skipped it at event 3
  uint32_t setDate;         // 1: give the target `date` instead of the recorded one
  ZtkInfoDate date;
} FileToExtract;

// What the event callback receives.
typedef struct ExtractEventRecord {
  const char16_t* targetPath;
  uint32_t temporary;  // the target's temporary flag (version begins/ends: the carry flag)
  uint32_t version;
  uint32_t fileIndex;
  int32_t result;  // file ends: 0 or the file's error; version ends: the whole result
} ExtractEventRecord;

typedef void (*ExtractEventCallback)(uint32_t event, ExtractEventRecord* record, void* user);

enum : uint32_t {
  kExtractEventVersionBegins = 0x1000,
  kExtractEventFileBegins = 0x2000,
  kExtractEventFileEnds = 0x3000,
  kExtractEventVersionEnds = 0x4000,
};

// Rebuilds the `count` files of `version` (count must be the version's file count) into the table.
// Progress events: 1, 17, then per file 3 (skip may be set), 2 (reference opened), 4 (data), 21, 22,
// and 23 at the end; returning 0 stops with -16 (an in-place rewrite already begun is completed
// first). Skipped files get no file events.
//
// Checks: a wanted file without location and checksum records is damaged (-2). The output is bounded
// by the expected size (kind 2: the encoded size; kinds 1, 4, 6, 7: the plain size): producing more,
// or ending at another size, is -4; so is a checksum that differs from the file's first checksum
// record whenever that record covers offset 0 and the recorded size (CRC-32 except for kind 7, and
// MD5, SHA-1, SHA-256 where recorded; kind 6 is checked before its reference is changed). A target
// that fails is not left behind: a file written for it is deleted, and an in-place file whose rewrite
// failed part-way is deleted rather than left half rewritten.
//
// The first error ends the work after the current file and is the result: -1 bad table or a decoder
// that reports damaged data, -2 input/output or damaged archive data, -3 memory, -4 size or checksum,
// -16 stopped. The error block names the file.
KSW_API int ExtractDirectory(ZtkFile* archive, uint32_t version, DirectoryInfo* info, uint32_t count,
                             FileToExtract* entries, ProgressCallback progress, uintptr_t user,
                             ExtractEventCallback events, void* eventUser, int flush, ErrorInfoBlock** err);

namespace ksw {

// How ExtractVersion works.
struct ExtractOptions {
  bool flush = false;  // every written file is flushed to disk when it is closed
  // Every wanted file is copied from its reference file and checked against the version's records
  // instead of being rebuilt from the archive's data.
  bool copyReferences = false;
  // A file that fails does not end the work (a stop still does): every other file is rebuilt, and the
  // result is the first failure.
  bool goOn = false;
  // Per entry (entries past its end: none): empty, or why the file fails in its turn without being
  // tried (it is made from a file that could not be rebuilt, or its name is refused). It gets no
  // progress event 3 and no overwrite question; its file events carry -2 and the error block names it
  // when it is the first failure. A target that exists is left as it is.
  std::vector<std::u16string> refusals;
};

// ExtractDirectory with options.
int ExtractVersion(ZtkFile* archive, uint32_t version, DirectoryInfo* info, uint32_t count, FileToExtract* entries,
                   ProgressCallback progress, uintptr_t user, ExtractEventCallback events, void* eventUser,
                   const ExtractOptions& options, ErrorInfoBlock** err);

}  // namespace ksw
