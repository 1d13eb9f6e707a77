// ZIP import of a version: every entry of a ZIP file unpacked into a temporary file (in memory when
// the virtual-file budget allows) and described as a FileToAdd, or as a FileItem of a file set.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/file_set.h"
#include "core/platform/export.h"
#include "core/version/insert_version.h"

// A growable array of FileToAdd. Entries appended here own their name and sourcePath (engine heap);
// referencePath, when a caller sets it, is freed with them unless the caller clears it first.
typedef struct FileToAddArray {
  FileToAdd* entries;
  uint32_t count;
  uint32_t growStep;  // 16
  uint32_t capacity;
} FileToAddArray;

// Fills the array (reset first: it must own no entries) with one entry per ZIP entry, in central
// directory order: name = the entry's name, read as UTF-8 when its UTF-8 flag (general-purpose bit
// 11) is set, else in the ANSI code page (where that is UTF-8, a name that is no UTF-8 in
// Windows-1252, as earlier exports of the Win32 build wrote it), with every '\' turned into '/';
// sourcePath = a temporary copy of its bytes, isFolder for names ending in '/', dateGiven with the
// entry's date (zone code 0), size and crc as the ZIP declares them.
// The whole import is refused (0, nothing left behind) when two files' names are equal without regard
// to case (as the names of files gathered from disk are compared: a version holds one of them only;
// folder entries are not compared), when a name is 512 bytes or longer, cannot be converted (a flagged
// name that is not well-formed UTF-8, or a byte that Windows-1252 leaves undefined, included), or
// could not be extracted again inside a folder (empty, starting with '/' or '*', holding ':', NUL, an
// empty component or one of dots and blanks only such as ".."); when an entry cannot be opened
// (password, unsupported method) or read; when its byte count differs from the declared size or its
// CRC-32 is wrong; when a temporary copy cannot be written or memory runs out. 1 on success.
KSW_API int BuildFtaArrayFromZipfile(FileToAddArray* array, const char* zipPath);

// Imports a ZIP into a file set (emptied first, without deleting files): disk path = the temporary
// copy, name = the entry's name, temporary flag = `temporary`, previousIndex -1, mode 1, no explicit
// date, the entry's date. The copies then belong to the set (FreeFileSet with deletion removes them).
KSW_API int BuildFileSetFromZipFile(const char* zipPath, FileSet* fileSet, uint32_t temporary);

// With freeEntries: deletes every entry's sourcePath when deleteTemporaries, then frees name,
// sourcePath and referencePath and the storage. In every case the array is reset (no storage, count
// and capacity 0, grow step 16). 1 (0 for a null array).
KSW_API int ClearFileToAddArrayWithDelete(FileToAddArray* array, uint32_t freeEntries, uint32_t deleteTemporaries);

// Appends a copy of one record (its pointers are taken over as they are). 1, or 0 out of memory.
KSW_EXTERN_C int AddFileToAddFromZip(FileToAddArray* array, const FileToAdd* entry);

namespace ksw::zip {

// Whether an entry name (already with '/' separators) may become a name in a version: one that
// extraction keeps inside its folder (see IsSafeStoredName), with a trailing '/' for a folder entry.
bool IsAcceptableEntryName(const char16_t* name);

// Two entries of a ZIP file that a version cannot both hold, in the ZIP file's order.
struct NameClash {
  std::u16string first, second;
};

// BuildFtaArrayFromZipfile and BuildFileSetFromZipFile for a ZIP file named in UTF-16, so that a name
// the ANSI code page cannot hold (a Windows name given on the command line) opens as well. `clash`,
// when given, receives the two names of an import refused for them (else both stay empty).
int BuildFtaArrayFromZipfileWide(FileToAddArray* array, const char16_t* zipPath, NameClash* clash = nullptr);
int BuildFileSetFromZipFileWide(const char16_t* zipPath, FileSet* fileSet, uint32_t temporary);

}  // namespace ksw::zip
