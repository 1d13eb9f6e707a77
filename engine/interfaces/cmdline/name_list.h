// The processor's name list: names and patterns from the command line and from list files,
// expanded on disk into files (with optional recursion) or kept as patterns; and the canonical
// path buffer of the archive.
#pragma once

#include <cstdint>

#include "core/base/static_array.h"
#include "core/platform/export.h"

// One name of the list. The first two fields are those of FileItem, so the same compare and
// destructor serve both.
typedef struct CommandFileEntry {
  char16_t* diskPath;  // owned; null for a pattern
  char16_t* name;      // owned; the name in the version, or the pattern
  uint32_t index;      // file index in a previous version's set (lookup arrays only)
} CommandFileEntry;

typedef struct DirectoryInfo DirectoryInfo;

typedef struct WideBuffer {
  uint32_t capacity;  // characters
  char16_t* text;
} WideBuffer;

// zkUnicodeStrcmpi of the names (second fields).
KSW_API int fncCompareFileItem(const void* a, const void* b);
// Frees the name, then the disk path. 1.
KSW_API int fncDestructorFileItem(void* element);
// For sorted arrays of name pointers.
KSW_EXTERN_C int CompareNamePointersSA(const void* a, const void* b);

// A name list: sorted by name without regard to case, no name twice (the first one added wins).
KSW_EXTERN_C StaticArray* CreateCommandNameList(void);

// expand 0: the token is kept as a pattern (0 when the list holds it already); expand 1: the disk
// files it matches are added (0 when nothing matches). archivePath, when given, is never added.
KSW_EXTERN_C int AddCommandLineFileName(const char16_t* token, StaticArray* list, uint32_t expand, uint32_t recursion,
                                        const char16_t* archivePath);
// One name per line of text (CR/LF separated, blanks and tabs around it dropped). A line that is
// already in the list is skipped; a line that matches nothing on disk is reported and the reading
// goes on. 1, or 0 when a line matched nothing or a folder could not be read.
KSW_EXTERN_C int AddFileNamesFromText(const char16_t* text, StaticArray* list, uint32_t expand, uint32_t recursion,
                                      const char16_t* archivePath);
// Adds the disk files a pattern matches, names relative to the pattern's folder (prefix in front
// when given, "/" as separator). With recursion, every file of the matching sub-folders is added.
// 0 when the search cannot start.
KSW_EXTERN_C int ExpandFileNamePattern(const char16_t* pattern, StaticArray* list, uint32_t recursion,
                                       const char16_t* prefix, const char16_t* archivePath);

// Removes every entry whose name is not exactly (case ignored) the name of a file of the version;
// patterns are not expanded. 0, with the list unchanged, when memory runs out.
KSW_EXTERN_C int KeepOnlyFilesOfVersion(const DirectoryInfo* info, StaticArray* list);

KSW_EXTERN_C int EnsureWideBufferCapacity(WideBuffer* buffer, uint32_t n);
KSW_EXTERN_C void FreeWideBuffer(WideBuffer* buffer);
// The canonical full path of name in the buffer (grown as needed). 1/0.
KSW_EXTERN_C int GetCanonicalNameInBuffer(const char16_t* name, WideBuffer* buffer);

namespace ksw::cli {

// What gathering names met besides the names themselves.
struct NameReport {
  uint32_t unreadableFolders = 0;  // sub-folders whose content could not be listed
  uint32_t unmatchedLines = 0;     // list-file lines and command-line names that matched no file
  uint32_t clashes = 0;            // two different files that would be stored under one name
  // Entries passed over by name: a name the system cannot open or store (a backslash in a POSIX name,
  // a character or device name Windows refuses), a folder named without recursion, a special file.
  uint32_t refused = 0;
  uint32_t loops = 0;  // folders not entered: a link or junction back into a folder the walk is inside
};

enum class AddOutcome { kAdded, kDuplicate, kNoMatch };

// AddCommandLineFileName with a report of unreadable sub-folders ("cannot read folder <path>"), of
// two different files that would be stored under one name ("<a> and <b> would both be stored as
// <name>"), of entries refused by name ("cannot add <path>: <reason>": a name the system cannot store
// or open, a folder named without recursion, a device, pipe or socket) and of folders that lead back
// into one the walk is inside, which are not entered ("passed over <path>: ..."). The walk ends early
// at a stop request.
AddOutcome AddName(const char16_t* token, StaticArray* list, bool expand, bool recursion, const char16_t* archivePath,
                   NameReport* report);
// AddFileNamesFromText with its report ("no file matches <line>" for a line that matches nothing).
void AddNamesFromText(const char16_t* text, StaticArray* list, bool expand, bool recursion,
                      const char16_t* archivePath, NameReport* report);
// Inserts {copy of diskPath, copy of name, index} at its sorted place unless the name is there (then
// *position, when given, receives the place of the entry that holds it).
AddOutcome InsertEntry(StaticArray* list, const char16_t* diskPath, const char16_t* name, uint32_t index,
                       uint32_t* position = nullptr);

inline const CommandFileEntry* EntryAt(const StaticArray* list, uint32_t i) {
  return static_cast<const CommandFileEntry*>(GetElemPtrSA(list, i));
}

}  // namespace ksw::cli
