// Position conversion maps: which file of another version equals each file of this one.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/version/position_conversion_map.h"

namespace ksw::test {
namespace {

// One file as the map compares it: name, size and CRC, with md5 and sha1 holding only the first
// digest byte, or -1 for no digest.
struct F {
  std::u16string name;
  uint64_t size;
  uint32_t crc;
  int md5 = -1;  // first digest byte, -1: no MD5
  int sha1 = -1;
};

struct Version {
  explicit Version(std::vector<F> list) : files(std::move(list)) {
    // records and info point into this object's own vectors and strings, so a Version is used
    // where it was built; the extra record stays zero-initialized.
    records.resize(files.size() + 1);
    for (size_t i = 0; i < files.size(); ++i) {
      DirectoryInfoFile& r = records[i];
      r = DirectoryInfoFile{};
      r.name = files[i].name.data();
      r.size = files[i].size;
      r.crc = files[i].crc;
      r.hasCRC = 1;
      if (files[i].md5 >= 0) r.hasMD5 = 1, r.md5[0] = uint8_t(files[i].md5);
      if (files[i].sha1 >= 0) r.hasSHA1 = 1, r.sha1[0] = uint8_t(files[i].sha1);
    }
    info = DirectoryInfo{0, uint32_t(files.size()), 4, records.data(), nullptr, nullptr};
  }
  std::vector<F> files;
  std::vector<DirectoryInfoFile> records;
  DirectoryInfo info;
};

std::vector<int32_t> Map(const Version& a, const Version& b, bool* found) {
  // The odd starting count shows that the call set it, which the EXPECT_EQ below checks against
  // a's file count.
  uint32_t count = 0xDEAD;
  int32_t* map = GetPositionConversionMapList(&a.info, &b.info, &count);
  *found = map != nullptr;
  std::vector<int32_t> out;
  if (map) {
    EXPECT_EQ(count, a.info.fileCount);
    out.assign(map, map + count);
    // The map is released by reallocating to zero; a null map leaves an empty vector with found
    // false.
    ZtkRealloc(map, 0);
  }
  return out;
}

TEST(AppendPositionMap, EqualFilesAreFoundWhereverTheyStand) {
  struct Case {
    const char* what;
    std::vector<F> first, second;
    bool found;
    std::vector<int32_t> map;
  };
  // Each map entry is the index in the second version of the first version's file: {2, 1} places a
  // at 2 and b at 1. In the two-equal-keys case, index 1 wins because only its MD5 byte 5 agrees.
  const std::vector<Case> cases = {
      {"same files in another order, with an extra file",
       {{u"a", 10, 1}, {u"b", 20, 2}},
       {{u"extra", 5, 9}, {u"b", 20, 2}, {u"a", 10, 1}},
       true,
       {2, 1}},
      {"names differing only in case", {{u"Dir/File.TXT", 10, 1}}, {{u"dir/file.txt", 10, 1}}, true, {0}},
      {"same name, other content", {{u"a", 10, 1}}, {{u"a", 10, 2}}, false, {}},
      {"same content, other name", {{u"a", 10, 1}}, {{u"b", 10, 1}}, false, {}},
      {"size differs", {{u"a", 10, 1}}, {{u"a", 11, 1}}, false, {}},
      {"digests compared when both have them", {{u"a", 10, 1, 7}}, {{u"a", 10, 1, 8}}, false, {}},
      {"a digest only one side has is not compared", {{u"a", 10, 1, 7, 3}}, {{u"a", 10, 1, -1, 3}}, true, {0}},
      {"the second version has fewer files", {{u"a", 10, 1}, {u"b", 20, 2}}, {{u"a", 10, 1}}, false, {}},
      {"two equal keys: the one whose digests agree",
       {{u"a", 10, 1, 5}},
       {{u"A", 10, 1, 4}, {u"a", 10, 1, 5}},
       true,
       {1}},
      {"an empty version maps to anything", {}, {{u"a", 1, 1}}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Version a(c.first), b(c.second);
    bool found;
    const std::vector<int32_t> map = Map(a, b, &found);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(map, c.map);
  }
  // Null versions give a null map.
  EXPECT_EQ(GetPositionConversionMapList(nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace ksw::test
