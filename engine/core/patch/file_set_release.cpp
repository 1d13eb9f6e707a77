/*
 * Frees a file set item by item, releasing each item's name, path and RamDif and, on request,
 * deleting each temporary item's file (virtual or on disk), then releases the array and zeroes the
 * set's counters.
 */
#include "core/patch/file_set_release.h"

#include "core/base/memory.h"
#include "core/io/file_operations.h"
#include "core/io/virtual_files.h"
#include "core/patch/ramdif.h"

int FreeFileSet(FileSet* set, uint32_t deleteTemporaries) {
  if (!set) return -1;
  // An empty set returns here, before the reset below, so its capacity and carry flag keep their
  // values.
  if (set->count == 0 || !set->items) return 0;
  for (uint32_t i = 0; i < set->count; ++i) {
    FileItem& item = set->items[i];
    ZtkFree(item.name);
    item.name = nullptr;
    // The delete must come before the path is freed, since it reads that path.
    if (item.path && deleteTemporaries && item.temporary) {
      // A failed delete leaves the file behind; freeing the set goes on regardless.
      if (IsVirtualFileName(item.path))
        DeleteVirtualFile(item.path, 0);
      else
        MyDeleteFile(item.path, 0);
    }
    ZtkFree(item.path);
    item.path = nullptr;
    FreeRamDif(item.ramDif);
    item.ramDif = nullptr;
  }
  ZtkFree(set->items);
  set->items = nullptr;
  set->count = 0;
  set->capacity = 0;
  set->carry = 0;
  return 0;
}
