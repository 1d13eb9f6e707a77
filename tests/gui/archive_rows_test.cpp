// The window's reading of an open archive (versions, names, files) against archives built byte by byte:
// names of the first generation's storage, a directory that cannot be read.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "archive_rows.h"
#include "core/container/ztk_file.h"
#include "support/archive_builder.h"
#include "support/test_support.h"

using namespace ksw::test;

namespace kesgui {
namespace {

std::string AsciiText(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
  return out;
}

uint32_t Crc(const Bytes& b) { return uint32_t(crc32(0, b.data(), uInt(b.size()))); }

class ArchiveRowsTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  Bytes content = TextBytes(500, 3);

  // Two versions in the first generation's form, their names in the directory blocks (tag 2049); the
  // offset of version 1's directory block in the image.
  Bytes FirstGeneration(std::size_t* secondDirectory) {
    ContainerImage img;
    const TableRow v0 = img.AddVersion(3, 0, {{u"a.txt", &content, 4, Crc(content), content.size()}},
                                       {{2049, U16Text(u"Release 1")}});
    const TableRow v1 = img.AddVersion(3, 1, {{u"b.txt", &content, 4, Crc(content), content.size()}},
                                       {{2049, U16Text(u"Release 2")}});
    *secondDirectory = std::size_t(104 + v1.directory * img.alignment());
    return img.Build(4, {v0, v1}, 0, true);
  }

  // Opens the image as the window does, reads its rows, closes it; the result of the reading.
  int Read(const Bytes& image, std::vector<ArchiveVersionRow>* rows) {
    const auto path = dir / "archive.ksw";
    WriteFile(path, image);
    const std::u16string name = U16(path);
    const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeReadWrite, name.c_str()};
    ZtkFile* archive = nullptr;
    if (ZtkFileOpen(&param, &archive, nullptr) != 0 || !archive) return 1000;
    const int result = ReadArchiveRows(archive, rows, AsciiText);
    ZtkClose(archive, nullptr);
    return result;
  }
};

TEST_F(ArchiveRowsTest, FirstGenerationNamesAreShown) {
  std::size_t directory = 0;
  const Bytes image = FirstGeneration(&directory);
  std::vector<ArchiveVersionRow> rows;
  ASSERT_EQ(Read(image, &rows), 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Release 1");
  EXPECT_EQ(rows[1].name, "Release 2");
  ASSERT_EQ(rows[1].files.size(), 1u);
  EXPECT_EQ(rows[1].files[0].name, "b.txt");
  EXPECT_EQ(rows[1].files[0].size, content.size());
  EXPECT_EQ(ReadFile(dir / "archive.ksw"), image);  // opening and closing wrote nothing
}

TEST_F(ArchiveRowsTest, UnreadableDirectoryIsAnErrorNotAnEmptyArchive) {
  std::size_t directory = 0;
  Bytes image = FirstGeneration(&directory);
  image[directory + 24] ^= 1;  // version 1's directory checksum
  std::vector<ArchiveVersionRow> rows(1);
  EXPECT_NE(Read(image, &rows), 0);
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace kesgui
