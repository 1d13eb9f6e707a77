#include "core/patch/file_set_release.h"

#include "core/base/memory.h"
#include "core/patch/ramdif.h"

int FreeFileSet(FileSet* set, uint32_t deleteTemporaries) {
  if (!set) return -1;
  if (set->count == 0 || !set->items) return 0;
  for (uint32_t i = 0; i < set->count; ++i) {
    FileItem& item = set->items[i];
    ZtkFree(item.name);
    item.name = nullptr;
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
