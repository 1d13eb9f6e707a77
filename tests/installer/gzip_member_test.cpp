/*
 * Tests how the installer reads embedded data. A gzip member is parsed for its layout and then
 * inflated into a buffer of the announced size, while data without the gzip magic comes back
 * unchanged. A bitmap's headers are checked against its length, and a cursor hands out a byte
 * range in chunks. The helpers build valid inputs, then damage one field at a time so that each
 * refusal is reached.
 */
#include "../../installer/core/gzip_member.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "../../installer/core/rtf_stream.h"

namespace packlaunch {
namespace {

// Compresses in a single Z_FINISH call. Window bits 15 + 16 make zlib write a gzip wrapper, and
// with the extras the header also carries FNAME, FCOMMENT and a header CRC, which the parser must
// step over.
std::vector<uint8_t> Gzip(const std::string& data, bool name_and_comment) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  gz_header header{};
  char name[] = "license.rtf", comment[] = "the licence";
  if (name_and_comment) {
    header.name = reinterpret_cast<Bytef*>(name);
    header.comment = reinterpret_cast<Bytef*>(comment);
    header.hcrc = 1;
    deflateSetHeader(&z, &header);
  }
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Copies the member into a heap block of its own length plus one, parses the layout and inflates
// into layout.size bytes. Plain data comes back as its own bytes.
bool Unpack(const std::vector<uint8_t>& member, std::string* out) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[member.size() + 1]);
  std::copy(member.begin(), member.end(), exact.get());
  GzipLayout layout;
  if (!ParseGzipMember(exact.get(), member.size(), &layout)) return false;
  std::vector<uint8_t> buf(size_t(layout.size) + 1);
  if (!InflateGzipMember(exact.get(), layout, buf.data())) return false;
  out->assign(reinterpret_cast<char*>(buf.data()), layout.size);
  return true;
}

// Overwrites the last four bytes of the trailer, which hold gzip's little-endian ISIZE.
void SetIsize(std::vector<uint8_t>* m, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*m)[m->size() - 4 + i] = uint8_t(v >> (8 * i));
}

TEST(InstallerGzip, UnpacksMembersAndPlainData) {
  std::string text = "{\\rtf1 licence}" + std::string(5000, 'z');
  std::string out;
  for (bool extras : {false, true}) {
    ASSERT_TRUE(Unpack(Gzip(text, extras), &out)) << extras;
    EXPECT_EQ(out, text);
  }
  std::vector<uint8_t> plain = {'B', 'M', 1, 2, 3};
  ASSERT_TRUE(Unpack(plain, &out));
  EXPECT_EQ(out, "BM\1\2\3");
}

TEST(InstallerGzip, RefusesDamagedMembers) {
  std::vector<uint8_t> good = Gzip(std::string(3000, 'k'), true);
  std::string out;
  std::vector<uint8_t> m = good;
  SetIsize(&m, 0xFFFFFFF0u);  // would wrap a 32-bit ISIZE + 32
  EXPECT_FALSE(Unpack(m, &out));
  m = good;
  // One byte over 64 MiB is refused even though the stream itself is intact.
  SetIsize(&m, (64u << 20) + 1);
  EXPECT_FALSE(Unpack(m, &out));
  m = good;
  SetIsize(&m, 2999);  // fewer bytes than the stream holds
  EXPECT_FALSE(Unpack(m, &out));
  m = good;
  SetIsize(&m, 3001);  // more than it holds
  EXPECT_FALSE(Unpack(m, &out));
  m = good;
  // The CRC-32 sits just before ISIZE, so flipping its low bit leaves the data inflatable but must
  // fail the check.
  m[m.size() - 8] ^= 1;  // CRC
  EXPECT_FALSE(Unpack(m, &out));
  // Optional parts that run past the end: FNAME without its NUL, FEXTRA longer than the member.
  std::vector<uint8_t> head = {0x1F, 0x8B, 8, 8, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_FALSE(Unpack(head, &out));
  // Flags byte 4 sets FEXTRA, and bytes 10 and 11 make an XLEN of 65535, far more than the eight
  // bytes that follow.
  head[3] = 4;
  head[10] = 0xFF;
  head[11] = 0xFF;
  EXPECT_FALSE(Unpack(head, &out));
  // Each prefix from three bytes up to one byte short is refused, so a cut stream or a missing
  // trailer never inflates.
  for (size_t cut = 3; cut < good.size(); ++cut)
    EXPECT_FALSE(Unpack(std::vector<uint8_t>(good.begin(), good.begin() + cut), &out)) << cut;
}

// Builds a 14-byte file header, a 40-byte info header, four bytes per colour at 8 bits or fewer,
// and rows padded to four bytes. For 120 by 228 at 24 bits the stride is (2880 + 31) / 32 * 4 =
// 360.
std::vector<uint8_t> Bmp(int width, int height, int bits, uint32_t offset_delta = 0, size_t drop = 0) {
  uint32_t colours = bits <= 8 ? (1u << bits) : 0;
  uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;
  uint32_t offset = 14 + 40 + colours * 4 + offset_delta;
  std::vector<uint8_t> b(offset + stride * uint32_t(height < 0 ? -height : height), 0);
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); };
  b[0] = 'B'; b[1] = 'M';
  put32(2, uint32_t(b.size())); put32(10, offset); put32(14, 40); put32(18, uint32_t(width)); put32(22, uint32_t(height));
  b[26] = 1; b[28] = uint8_t(bits);
  b.resize(b.size() - drop);
  return b;
}

TEST(InstallerGzip, BitmapBounds) {
  BmpLayout layout;
  ASSERT_TRUE(CheckBmpLayout(Bmp(120, 228, 24).data(), Bmp(120, 228, 24).size(), &layout));
  EXPECT_EQ(layout.pixel_offset, 54u);
  EXPECT_EQ(layout.info_size, 40u);
  std::vector<uint8_t> b8 = Bmp(10, 10, 8);
  ASSERT_TRUE(CheckBmpLayout(b8.data(), b8.size(), &layout));
  // info_size includes the colour table: 256 entries of four bytes.
  EXPECT_EQ(layout.info_size, 40u + 1024u);
  std::vector<uint8_t> bad = Bmp(120, 228, 24, 0, 1);  // last row cut
  EXPECT_FALSE(CheckBmpLayout(bad.data(), bad.size(), &layout));
  bad = Bmp(120, 228, 24);
  bad[10] = 0xFF; bad[11] = 0xFF; bad[12] = 0xFF;  // pixel offset far past the end
  EXPECT_FALSE(CheckBmpLayout(bad.data(), bad.size(), &layout));
  bad = Bmp(120, 228, 24);
  bad[10] = 20;  // pixel offset inside the header
  EXPECT_FALSE(CheckBmpLayout(bad.data(), bad.size(), &layout));
  // The real offset here is 1078; bytes 10 and 11 set it to 70, which leaves 16 bytes where 1024
  // are needed.
  bad = Bmp(8, 8, 8);
  bad[10] = 54 + 16;  // colour table does not fit before the pixels
  bad[11] = 0;
  EXPECT_FALSE(CheckBmpLayout(bad.data(), bad.size(), &layout));
  EXPECT_FALSE(CheckBmpLayout(bad.data(), 20, &layout));
}

// 10000 bytes through a 4096-byte buffer arrive as 4096, 4096 and 1808, so three calls, and then
// zero on every further call.
TEST(InstallerRtfStream, HandsEveryByteOnceThenNothing) {
  std::string text(10000, 'r');
  StreamCursor cursor{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  uint8_t buf[4096];
  size_t total = 0, n;
  int calls = 0;
  while ((n = TakeFromCursor(&cursor, buf, sizeof buf)) > 0) {
    total += n;
    ++calls;
  }
  EXPECT_EQ(total, text.size());
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(TakeFromCursor(&cursor, buf, sizeof buf), 0u);
}

}  // namespace
}  // namespace packlaunch
