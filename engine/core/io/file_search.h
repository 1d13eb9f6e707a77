// Folder search: the entries of a folder that match a pattern with Windows wildcards.
#pragma once

#include <cstdint>

#include "core/platform/export.h"
#include "core/platform/platform.h"

typedef struct ItemContent {
  const char16_t* name;  // inside the search's find data
  uint64_t size;
  uint32_t isFolder;
} ItemContent;

typedef struct FileSearching {
  ksw::plat::Search* handle;
  ItemContent item;
  ksw::plat::FindData data;
  uint32_t firstReturned;
} FileSearching;

// NULL when nothing matches or out of memory.
KSW_API FileSearching* InitFileSearching(const char16_t* pattern);
// The next entry ("." and ".." included), NULL at the end. The entry stays valid until the next call.
KSW_API ItemContent* GetNextItemContent(FileSearching* search);
KSW_API int CloseFileSearching(FileSearching* search);
