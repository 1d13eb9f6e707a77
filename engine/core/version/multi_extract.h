// Extracting several versions: DoMultiExtracting rebuilds a version from its starting point (the
// caller's base files of a reference-only archive, or version 0), version after version, in the mode
// chosen for each file (ExtractMode), asking before each target file is written
// (OverwriteQueryCallback) and reporting positions (PositionCallback) and extraction events.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/base/file_set.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/platform/export.h"
#include "core/version/extract_version.h"

// How a wanted file of the target version is produced; one value per file, 0 for a file not wanted.
enum ExtractMode : uint32_t {
  kExtractModeNotWanted = 0,
  kExtractModeByStep = 1,           // version after version, earlier files written as temporary files
  kExtractModeInPlace = 2,          // earlier versions in memory; the base file is rewritten into the target
  kExtractModeInPlaceNoChecksum = 3,  // as 2 without checksums
  kExtractModeMerging = 4,          // earlier versions merged in memory, expanded into a new target file
};

// The modes of one version's files: `count` values (values beyond the files are not read, files
// beyond the values keep their default).
typedef struct ExtractModeList {
  uint32_t count;
  const uint32_t* modes;
} ExtractModeList;

// Reports positions in the caller's range; called as (position, 0, user).
typedef void (*PositionCallback)(uint32_t position, uint32_t reserved, void* user);
// Asked (path, 0, user) before each target file of the final version that is not temporary:
// 0 write it, 1 pass it over, 2 cancel the extraction (which then counts as stopped).
typedef int (*OverwriteQueryCallback)(const char16_t* path, uint32_t reserved, void* user);

enum : int { kOverwriteWrite = 0, kOverwriteSkip = 1, kOverwriteCancel = 2 };

// Named values of DoMultiExtracting's last arguments, for the call.
constexpr uint32_t kNoPositionRange = 0;  // as rangeStart and rangeEnd: no position reports
enum : int { kKeepStoredFolders = 0, kFlattenFolders = 1 };  // flatten
enum : int { kNoFlush = 0, kFlushWritten = 1 };               // flush

// Rebuilds version `target` of an archive open for reading.
//   destination     folder of the target's files (null or empty: their names relative to the
//                   current folder); stored names that would leave it are refused before anything
//                   is written.
//   finalSet        optional: receives the final file set (null on failure). It is a FileSet record in
//                   the engine heap: release it with FreeFileSet(set, 1) (deleting its temporary files)
//                   and then ZtkFree(set).
//   toTemporary     the target's files go to temporary files (paths in *finalSet), not the destination.
//   infos           the DirectoryInfo of every version 0 to target.
//   baseFilesAvailable, baseVersion, baseFolder, knownBaseFiles: the caller's copy of version
//                   baseVersion (required when version 0 is reference only); files are found under
//                   the folder, or by name in knownBaseFiles, and must have their recorded sizes.
//   modeCount, modes: ExtractMode per file of the target (null: every file by step).
//   perVersion      optional: ExtractModeList per version, indexed by version - baseVersion; its
//                   entry for the target replaces modeCount and modes.
//   position, overwrite, events with their user data; rangeStart..rangeEnd for positions (an end of
//   0 turns them off); flatten places files of versions other than the base by base name only; flush
//   flushes written files.
// 1 on success, also when a callback stopped the run (what was written stays); 0 on failure, with
// the error block naming the file. Every file set on the way is built before anything is written.
// When the target's files go to their own paths (not toTemporary), a file that fails does not end the
// run: every file not made from it is still rebuilt and written, and each file of the target made from
// it (patched from it or identical to it, in any version on the way) is refused in its turn, its events
// ending with -2; the result is then 0, also after a stop. A target file whose name leads to the file
// of an earlier one on this system (ksw::plat::FileNameForm: on Windows letter case and trailing dots
// and blanks do not count) is refused alike instead of being written over it.
KSW_API int DoMultiExtracting(ZtkFile* archive, const char16_t* destination, FileSet** finalSet, int toTemporary,
                              uint32_t target, DirectoryInfo** infos, int baseFilesAvailable, uint32_t baseVersion,
                              const char16_t* baseFolder, const FileSet* knownBaseFiles, uint32_t modeCount,
                              const uint32_t* modes, const ExtractModeList* perVersion, PositionCallback position,
                              void* positionUser, OverwriteQueryCallback overwrite, void* overwriteUser,
                              ExtractEventCallback events, void* eventUser, uint32_t rangeStart, uint32_t rangeEnd,
                              int flatten, int flush, ErrorInfoBlock** err);
