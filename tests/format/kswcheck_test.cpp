// The independent archive checker: it accepts what the engine writes and what the first generation
// wrote, and names the rule for each kind of violation.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "core/base/bytes.h"
#include "core/container/container_format.h"
#include "core/container/file_records.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"
#include "core/container/ztk_writer.h"
#include "support/archive_builder.h"
#include "support/archive_check.h"
#include "support/test_support.h"

using namespace ksw::test;

namespace {

// An empty buffer gives 0; any other buffer gets zlib's CRC-32 with a zero seed.
uint32_t Crc(const Bytes& b) { return b.empty() ? 0 : uint32_t(crc32(0, b.data(), uInt(b.size()))); }

// An archive written by the engine: a compressed version and a patch version with an identical file.
Bytes EngineArchive(const ScratchDir& dir) {
  // The archive is created afresh in the scratch folder, and its bytes are read back only after
  // ZtkClose.
  const auto p = dir / "engine.ksw";
  const std::u16string name = U16(p);
  const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeCreate, name.c_str()};
  ZtkFile* h = nullptr;
  // EXPECT rather than ASSERT: if the open fails, the remaining calls still run and the test
  // reports every failure.
  EXPECT_EQ(ZtkFileOpen(&param, &h, nullptr), 0);
  const Bytes data = TextBytes(2001, 5);
  // Pass 0 writes a directory stored with deflate; pass 1 writes a patch-from-previous directory
  // holding the same file.
  for (uint32_t v = 0; v < 2; ++v) {
    const uint32_t type = v ? TYPEDIR_PATCHFROMPREVIOUS : TYPEDIR_FILEINSERTING_DEFLATE;
    EXPECT_EQ(ZtkBeginDirectory(h, type, nullptr), 0);
    EXPECT_EQ(ZtkBeginFile(h, type, data.size(), nullptr), 0);
    // The length is in bytes: five characters plus a terminator are 6 UTF-16 units, which is 12
    // bytes.
    ZtkSetFileTag(h, kTagFileName, u"f.txt", 12);
    const Bytes kind = U32Bytes(v ? kStorageIdentical : kStorageCompressed);
    ZtkSetFileTag(h, kTagStorageKind, kind.data(), 4);
    if (v) {
      // The link tag is 8 bytes: a 32-bit 1 followed by four zero bytes. Only the second version
      // carries it.
      Bytes link = U32Bytes(1);
      link.resize(8, 0);
      ZtkSetFileTag(h, kTagPreviousIndex, link.data(), 8);
    } else {
      // Only the first version writes encoded content; the identical second version has the link
      // in its place.
      EXPECT_EQ(ZtkWriteFileEncoded(h, data.data(), uint32_t(data.size()), nullptr), 0);
    }
    ZtkCrcInfoParam sums{};
    sums.flags = 0x11;
    // Length and CRC describe the plain 2001 bytes, so both versions report the same sums.
    sums.length = data.size();
    sums.crc = Crc(data);
    sums.hasSHA1 = 1;
    EXPECT_EQ(ZtkEndFile(h, data.size(), &sums, v, nullptr), 0);
    EXPECT_EQ(ZtkEndDirectory(h, nullptr), 0);
  }
  // The name tag goes on directory 1 after both directories are ended: "two" plus a terminator is
  // 4 units, which is 8 bytes.
  SetDirectoryTag(GetZtkTagBlockFloat(h), 1, kTagVersionName, u"two", 8);
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  return ReadFile(p);
}

// The check fails if the exit code differs or the phrase is not a substring of the output, and the
// full output is printed either way.
std::string Expect(const Bytes& image, int exitCode, const std::string& phrase) {
  const ArchiveVerdict v = CheckArchiveBytes(image);
  EXPECT_EQ(v.exitCode, exitCode) << v.output;
  EXPECT_NE(v.output.find(phrase), std::string::npos) << "expected \"" << phrase << "\" in: " << v.output;
  return v.output;
}

}  // namespace

TEST(KswCheck, AcceptsEngineArchivesWithAndWithoutPrefix) {
  ScratchDir dir;
  const Bytes image = EngineArchive(dir);
  Expect(image, 0, "valid container (current generation signature, table kind 5, alignment 4, prefix 0, 2 versions");
  Bytes stubbed = RandomBytes(1000, 1);
  stubbed.insert(stubbed.end(), image.begin(), image.end());
  // 1000 random bytes put before a valid image still pass, and the checker reports their length as
  // the prefix.
  Expect(stubbed, 0, "prefix 1000");
  const ArchiveVerdict missing = CheckArchive(dir / "none.ksw");
  // A path that does not exist gives exit code 2, which is distinct from the 1 that every rule
  // violation below expects.
  EXPECT_EQ(missing.exitCode, 2);
}

TEST(KswCheck, NamesTheRuleOfEachViolation) {
  const Bytes content = TextBytes(501, 6);  // odd length: the next block is padded
  const Bytes link = [] {
    Bytes b = U32Bytes(1);
    b.resize(8, 0);
    return b;
  }();
  struct Case {
    const char* phrase;
    Bytes image;
  };
  std::vector<Case> cases;
  // Builds a one-version image (table kind 5) with a single file "a" of the given storage kind and
  // extra tags, then lets mutate corrupt the bytes.
  auto build = [&](auto&& mutate, uint32_t kind = 4, ksw::test::Tags extra = {}) {
    ContainerImage img;
    TableRow row = img.AddVersion(3, 0, {{u"a", &content, kind, Crc(content), content.size(), extra}});
    std::vector<TableRow> rows = {row};
    Bytes image = img.Build(5, rows, 0);
    mutate(image, row);
    return image;
  };
  auto none = [](Bytes&, const TableRow&) {};
  const Bytes good = build(none);
  Expect(good, 0, "valid container");
  const size_t n = good.size();
  // The file block is taken to start at byte 136, which is 104 + 32.
  const size_t fileBlock = 104 + 32;
  // 136 + 24 + 16 + 501 + 16 + 16 = 709. With alignment 4, bytes 709 to 711 are padding, and
  // writing 7 there makes it nonzero.
  const size_t padding = fileBlock + 24 + 16 + content.size() + 16 + 16;  // after the checksum record

  cases.push_back({"end record magic", build([n](Bytes& b, const TableRow&) { b[n - 1] ^= 1; })});
  cases.push_back({"two copies of the total length differ", build([n](Bytes& b, const TableRow&) { b[n - 20] ^= 1; })});
  // Byte 61 is flipped; the checker must name the CRC rule that covers bytes 0 to 59.
  cases.push_back({"CRC-32 of bytes 0-59", build([](Bytes& b, const TableRow&) { b[61] ^= 1; })});
  cases.push_back({"total length copy at 88", build([](Bytes& b, const TableRow&) { b[95] ^= 1; })});
  // The same offset n - 44 is rewritten as the table CRC in the intro case below.
  cases.push_back({"CRC-32 of the table", build([n](Bytes& b, const TableRow&) { b[n - 44] ^= 1; })});
  cases.push_back({"padding before data position", build([padding](Bytes& b, const TableRow&) { b[padding] = 7; })});
  cases.push_back({"intro block expected", build([n](Bytes& b, const TableRow&) {
                     // The table names the intro at block position 1: recompute the table CRC too.
                     const size_t table = n - 36 - 8 - GetU32(b, n - 40);
                     PutU32(b, table + 24, 1);
                     // Without this recomputed CRC the table-CRC rule would fire first and hide
                     // the intro rule.
                     PutU32(b, n - 44, uint32_t(crc32(0, b.data() + table, uInt(GetU32(b, n - 40)))));
                   })});
  cases.push_back({"head of 24 bytes for a plain size", build([fileBlock](Bytes& b, const TableRow&) {
                     PutU32(b, fileBlock + 16, 0xFF000000u);
                   })});
  cases.push_back({"CRC-32 of the 501 encoded bytes", build([fileBlock](Bytes& b, const TableRow&) {
                     // Offset 40 is 24 + 16 into the file block, inside the encoded bytes, so only
                     // their CRC breaks.
                     b[fileBlock + 40] ^= 1;
                   })});
  cases.push_back({"storage kind 3 in a version of type 3", build(none, 3, {{7, link}})});
  cases.push_back({"storage kind 2 in the first version", build(none, 2, {{7, link}})});
  cases.push_back({"name (tag 2): not UTF-16 text with a terminator", build(none, 4, {{2, {}}})});
  Bytes wrongLocation = U32Bytes(9);
  // 24 + 16 + 501 + 16 + 16 = 573, the same block length the padding offset uses.
  const uint32_t blockLength = uint32_t(24 + 16 + content.size() + 16 + 16);
  for (uint32_t v : {uint32_t(content.size()), blockLength, uint32_t(content.size()), 3u, 0u}) {
    const Bytes w = U32Bytes(v);
    wrongLocation.insert(wrongLocation.end(), w.begin(), w.end());
  }
  // The record's block length and sizes are consistent, so only the block position 9 is wrong.
  cases.push_back({"location names block position 9", build(none, 4, {{5, wrongLocation}})});
  Bytes wide(36, 0);
  PutU32(wide, 16, 3);
  // All zero except a 3 at offset 16; the sizes fit 32 bits, so the 36-byte form is the violation.
  cases.push_back({"36-byte location record for sizes that fit 32 bits", build(none, 4, {{5, wide}})});
  // The archive has a single version, so the link in tag 7 can name no earlier file.
  cases.push_back({"tag 7 names file 0 of a previous version that has 0", build(none, 4, {{7, link}})});

  // A compressed file without a file block; a reference-only file may have none.
  ContainerImage blockless;
  // A null content pointer means no file block is written for this kind-4 file.
  const TableRow b0 = blockless.AddVersion(3, 0, {{u"a", nullptr, 4, Crc(content), content.size()}});
  cases.push_back({"a file of storage kind 4 without a file block", blockless.Build(5, {b0}, 0)});
  ContainerImage reference;
  const TableRow r0 = reference.AddVersion(1, 0, {{u"a", nullptr, 1, Crc(content), content.size()}});
  // The same missing block with storage kind 1 in a version of type 1 must pass.
  Expect(reference.Build(5, {r0}, 0), 0, "valid container");

  // A reserved block type 4 where a file block should stand.
  ContainerImage reserved;
  TableRow r{3, reserved.Append(IntroBlock(3, 0)), 0, 0};
  // A bare 32-bit 4 appended where a file block would stand.
  reserved.Append(U32Bytes(4));
  const Bytes dirBlock = DirectoryBlock(3, 0, StoredTagList({}), {}, true);
  r.directory = reserved.Append(dirBlock);
  // The row's directory offset and length are filled in only after the directory block is
  // appended.
  r.length = uint32_t(dirBlock.size());
  cases.push_back({"block type 4 where a file or directory block must stand", reserved.Build(5, {r}, 0)});

  ScratchDir dir;
  std::vector<std::filesystem::path> paths;
  for (const Case& c : cases) {
    paths.push_back(dir / ("case" + std::to_string(paths.size()) + ".ksw"));
    WriteFile(paths.back(), c.image);
  }
  // All files are checked in one call, and the verdicts come back in the order of the paths, so
  // verdict i belongs to case i.
  const std::vector<ArchiveVerdict> verdicts = CheckArchives(paths);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Every violation, unlike the missing file, must end with exit code 1.
    EXPECT_EQ(verdicts[i].exitCode, 1) << verdicts[i].output;
    EXPECT_NE(verdicts[i].output.find(cases[i].phrase), std::string::npos)
        << "expected \"" << cases[i].phrase << "\" in: " << verdicts[i].output;
  }
}
