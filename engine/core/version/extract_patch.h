// Rebuilding one version from the rebuilt previous one: ExtractPatch turns the two file sets into a
// table of targets, runs ExtractDirectory, and carries files and versions held in memory from the
// previous set over to the new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error_info.h"
#include "core/base/file_set.h"
#include "core/container/directory_info.h"
#include "core/container/progress.h"
#include "core/container/ztk_file.h"
#include "core/platform/export.h"
#include "core/version/extract_version.h"

// Rebuilds `current` (the set of `version`, items' modes set) from `previous` (the set of the
// version before, already rebuilt; null for a first version).
//   carry           the targets are temporary files: files and versions in memory may be carried
//                   over from the previous set, and an item of mode 2 (memory only) holds its version
//                   as a RamDif over its predecessor's file;
//   carryIdentical  identical files are carried over without being rebuilt (with carry);
//   flush           written files are flushed to disk; `unused` is not read.
// An item's predecessor index must name a file of the previous set (damaged data, -2, otherwise).
// An item with nothing to take over (no predecessor) is written as a new temporary file in carry
// mode; in place without a reference file it is written new. Events 0x1000 and 0x4000 frame the
// version (their record's temporary flag is the carry flag). 0, or the first error (-2 also for a
// wanted file left unbuilt).
KSW_API int ExtractPatch(ZtkFile* archive, FileSet* previous, FileSet* current, uint32_t version, DirectoryInfo* info,
                         int carry, int carryIdentical, int flush, const char16_t* unused, ProgressCallback progress,
                         uintptr_t user, ExtractEventCallback events, void* eventUser, ErrorInfoBlock** err);

namespace ksw {

// The files of one version that failed, for an extraction that goes on past them (the user's files of
// the version asked for): every file that does not depend on a failed one is still rebuilt.
struct VersionFailures {
  // In: per item of the previous set, it could not be rebuilt (empty: none failed). An item made from
  // one (patched from it, identical to it) cannot be rebuilt either: it is refused in its turn.
  std::vector<bool> previous;
  // In: per item of the current set (empty: none), empty or why it is refused in its turn.
  std::vector<std::u16string> refusals;
  // Out: per item of the current set, it was wanted and not rebuilt (it holds no file and no version
  // in memory then).
  std::vector<bool> current;
};

// ExtractPatch that goes on past the files that fail when `failures` is given (null: ExtractPatch).
// The result is still the first failure.
int ExtractPatchGoingOn(ZtkFile* archive, FileSet* previous, FileSet* current, uint32_t version, DirectoryInfo* info,
                        int carry, int carryIdentical, int flush, ProgressCallback progress, uintptr_t user,
                        ExtractEventCallback events, void* eventUser, VersionFailures* failures, ErrorInfoBlock** err);

}  // namespace ksw
