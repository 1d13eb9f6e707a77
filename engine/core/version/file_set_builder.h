// Building the file set of a recorded version: one FileItem per file, with the path under which the
// file lies, or is to be written, in a folder; optionally checked to be there with its recorded size.
// Stored names that would leave the folder are refused.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/base/file_set.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/platform/export.h"

// Fills `set` (emptied first; it must have been initialised) with the files of `version`:
//   folder       where the files lie; null or empty: the names are used as they are. A '\' is put
//                between folder and name unless the folder ends with '\', '/' or ':'.
//   known        optional: an item whose name matches an entry (without regard to case; the last
//                match wins) takes that entry's path instead of one made from the folder.
//   info         optional: the version's information (read here and freed again when null).
//   allFound     optional: 1, or 0 when a checked file was missing, had another size or was refused.
//   verbose      prints "file <path> not found" / "file <path> has bad size" on standard output.
//   buildPaths   disk paths are made even without a check.
//   checkReferenceTypes / checkDataTypes: check every file on disk for versions of type 1 or 4 /
//                of type 2 or 3 (a missing file: error -5, another size: -4, each with the path).
//   directoryType optional: receives the version's type.
//   explicitDate stored as the items' explicit-date flag when the file has a date.
//   flatten      only the base name of each file is placed under the folder.
// A stored name joined to the folder must stay inside it (no "..", ".", empty components, leading
// separators, drive or stream colons, NUL, leading '*'); a name that does not is refused with error
// -2 naming it, and its item keeps no path. So is a predecessor link (tag 7) that is not {1, index}
// or holds an index that no version can have.
// Every file is processed; the set is complete even when the result is an error.
// 0, -2 (a file missing, of another size, refused, or damaged information), or the failure of reading
// the information (-1, -2, -3).
KSW_API int CreateFileSetForVersionInDirectory(ZtkFile* archive, FileSet* set, uint32_t version,
                                               const char16_t* folder, const FileSet* known, DirectoryInfo* info,
                                               uint32_t* allFound, int verbose, int buildPaths,
                                               int checkReferenceTypes, int checkDataTypes, uint32_t* directoryType,
                                               int explicitDate, int flatten, ErrorInfoBlock** err);

namespace ksw {

// The switches of CreateFileSetForVersionInDirectory by name, all off unless set.
struct FileSetOptions {
  bool verbose = false;
  bool buildPaths = false;
  bool checkReferenceTypes = false;
  bool checkDataTypes = false;
  uint32_t* directoryType = nullptr;
  bool explicitDate = false;
  bool flatten = false;
};

// CreateFileSetForVersionInDirectory with its switches in one record.
inline int CreateFileSetForVersion(ZtkFile* archive, FileSet* set, uint32_t version, const char16_t* folder,
                                   const FileSet* known, DirectoryInfo* info, uint32_t* allFound,
                                   const FileSetOptions& options, ErrorInfoBlock** err) {
  return CreateFileSetForVersionInDirectory(archive, set, version, folder, known, info, allFound, options.verbose,
                                            options.buildPaths, options.checkReferenceTypes, options.checkDataTypes,
                                            options.directoryType, options.explicitDate, options.flatten, err);
}

}  // namespace ksw
