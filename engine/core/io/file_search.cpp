/*
 * Wraps the platform's folder search: the first entry is fetched when the search starts and handed
 * out by the first GetNextItemContent, and each later call fetches the next entry into the same
 * item.
 */
#include "core/io/file_search.h"

#include "core/base/memory.h"

namespace plat = ksw::plat;

namespace {

void FillItem(FileSearching* s) {
  // The name points into the find data, so the next fetch overwrites it.
  s->item.name = s->data.name;
  s->item.size = s->data.size;
  s->item.isFolder = (s->data.attributes & plat::kAttrDirectory) ? 1 : 0;
}

}  // namespace

FileSearching* InitFileSearching(const char16_t* pattern) {
  if (!pattern) return nullptr;
  auto* s = static_cast<FileSearching*>(ZtkMalloc(sizeof(FileSearching)));
  if (!s) return nullptr;
  *s = FileSearching{};
  s->handle = plat::SearchFirst(pattern, &s->data);
  if (!s->handle) {
    ZtkFree(s);
    return nullptr;
  }
  FillItem(s);
  return s;
}

ItemContent* GetNextItemContent(FileSearching* search) {
  if (!search) return nullptr;
  if (!search->firstReturned) {
    search->firstReturned = 1;
    return &search->item;
  }
  if (!plat::SearchNext(search->handle, &search->data)) return nullptr;
  FillItem(search);
  return &search->item;
}

int CloseFileSearching(FileSearching* search) {
  if (!search) return 0;
  plat::SearchClose(search->handle);
  ZtkFree(search);
  return 1;
}
