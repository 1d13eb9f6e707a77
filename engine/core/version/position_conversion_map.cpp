#include "core/version/position_conversion_map.h"

#include <algorithm>
#include <cstring>

#include "core/base/memory.h"
#include "core/base/wide_string.h"

namespace {

const char16_t* NameOf(const DirectoryInfoFile& f) { return f.name ? f.name : u""; }

// The total order of the lookup table: size, CRC-32, name without regard to case. Digests are not
// part of it: "compared when both have one" is not transitive, so they only filter the candidates
// that share this key.
int CompareKey(const DirectoryInfoFile& a, const DirectoryInfoFile& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  if (a.crc != b.crc) return a.crc < b.crc ? -1 : 1;
  return zkUnicodeStrcmpi(NameOf(a), NameOf(b));
}

bool DigestsAgree(const DirectoryInfoFile& a, const DirectoryInfoFile& b) {
  if (a.hasMD5 && b.hasMD5 && std::memcmp(a.md5, b.md5, sizeof a.md5) != 0) return false;
  if (a.hasSHA1 && b.hasSHA1 && std::memcmp(a.sha1, b.sha1, sizeof a.sha1) != 0) return false;
  if (a.hasSHA256 && b.hasSHA256 && std::memcmp(a.sha256, b.sha256, sizeof a.sha256) != 0) return false;
  return true;
}

}  // namespace

int32_t* GetPositionConversionMapList(const DirectoryInfo* first, const DirectoryInfo* second,
                                      uint32_t* firstCount) {
  if (!first || !second) return nullptr;
  if ((first->fileCount && !first->files) || (second->fileCount && !second->files)) return nullptr;
  if (second->fileCount < first->fileCount) return nullptr;
  auto* map = static_cast<int32_t*>(ZtkRealloc(nullptr, uint64_t(first->fileCount) * sizeof(int32_t) + 4));
  if (!map) return nullptr;
  ksw::HeapPtr<uint32_t> order(ksw::HeapAlloc<uint32_t>(uint64_t(second->fileCount) + 1));
  if (!order) {
    ZtkRealloc(map, 0);
    return nullptr;
  }
  uint32_t* const begin = order.get();
  uint32_t* const end = begin + second->fileCount;
  for (uint32_t i = 0; i < second->fileCount; ++i) begin[i] = i;
  const DirectoryInfoFile* files = second->files;
  // Equal keys keep file order, so the first of several equal candidates is taken.
  std::sort(begin, end, [files](uint32_t a, uint32_t b) {
    const int c = CompareKey(files[a], files[b]);
    return c != 0 ? c < 0 : a < b;
  });

  for (uint32_t i = 0; i < first->fileCount; ++i) {
    const DirectoryInfoFile& wanted = first->files[i];
    uint32_t* at = std::lower_bound(begin, end, wanted, [files](uint32_t e, const DirectoryInfoFile& key) {
      return CompareKey(files[e], key) < 0;
    });
    int32_t found = -1;
    for (; at != end && CompareKey(files[*at], wanted) == 0; ++at) {
      if (DigestsAgree(files[*at], wanted)) {
        found = static_cast<int32_t>(*at);
        break;
      }
    }
    if (found < 0) {
      ZtkRealloc(map, 0);
      return nullptr;
    }
    map[i] = found;
  }
  if (firstCount) *firstCount = first->fileCount;
  return map;
}
