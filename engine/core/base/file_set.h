// FileSet: the list of files of one version that extraction, insertion and the user interfaces
// pass around; and AddArrayElem, the append helper for plain growable arrays.
// (Releasing a set, which deletes temporaries and drops RamDif references, lives with RamDif.)
#pragma once

#include <cstdint>

#include "core/base/dates.h"
#include "core/platform/export.h"

typedef struct RamDif RamDif;

enum FileItemMode : uint32_t {
  kFileItemNotWanted = 0,
  kFileItemAsFile = 1,
  kFileItemInMemory = 2,
  kFileItemInPlace = 3,
  kFileItemInPlaceNoChecksum = 4,
  kFileItemMerging = 5,
};

typedef struct FileItem {
  char16_t* path;          // file on disk (owned), NULL when none
  char16_t* name;          // name in the version (owned); the key, compared without regard to case
  uint32_t temporary;      // the file at path is an engine temporary
  int32_t previousIndex;   // identical file in the previous version's set, -1 when none
  uint32_t identical;      // per-file tag 8 equal to 2
  uint32_t mode;           // FileItemMode
  uint32_t explicitDate;   // `date` is to be given to the extracted file
  ZtkInfoDate date;
  RamDif* ramDif;          // this file's version held in memory, or NULL
} FileItem;

typedef struct FileSet {
  uint32_t count;
  uint32_t growStep;
  uint32_t capacity;
  uint32_t carry;
  FileItem* items;
} FileSet;

KSW_API int InitFileSet(FileSet* set);
// Appends n elements of elementSize bytes to a plain array whose u32 count is the first field of
// *countHolder. Returns the (possibly moved) array, NULL when out of memory (nothing changed).
KSW_API void* AddArrayElem(void* array, void* countHolder, uint32_t* capacity, uint32_t growStep,
                           uint32_t elementSize, const void* elements, uint32_t n);

namespace ksw {
// Appends one item to a set (taking ownership of its strings on success). 1/0.
int AppendFileItem(FileSet* set, const FileItem& item);
}  // namespace ksw
