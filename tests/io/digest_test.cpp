// The system's digests (OpenSSL natively, Windows' CNG in the Windows build) against the values Python's
// hashlib gives for the same bytes: the empty input, "abc", and 5 MiB fed in uneven pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/platform/digest.h"
#include "core/version/file_digest.h"
#include "support/test_support.h"

namespace {

using ksw::plat::DigestKind;
using ksw::test::Bytes;

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02x", p[i]), s += b;
  return s;
}

// 5 MiB + 13 bytes: ((i * i + 7 * i) >> 3) & 0xff, as the Python that made the expected values wrote it.
Bytes Large() {
  Bytes b(5 * 1024 * 1024 + 13);
  for (uint64_t i = 0; i < b.size(); ++i) b[i] = uint8_t(((i * i + 7 * i) >> 3) & 0xff);
  return b;
}

struct Expected {
  const char* name;
  Bytes data;
  const char* md5;
  const char* sha1;
  const char* sha256;
};

std::vector<Expected> Cases() {
  return {
      {"empty", {}, "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", {'a', 'b', 'c'}, "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"5 MiB", Large(), "a24d1f33748d7bf227195d46f35ce014", "a31d676026b809da67011cddd864eca8bbccc7a4",
       "824e49b38ec6e37fb1cd0333b5d7cb3afdcdd53cf48dc83be0f618fe57266a78"},
  };
}

TEST(SystemDigests, EqualPythonHashlib) {
  for (const Expected& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ksw::test::DigestOf(DigestKind::kMd5, c.data).size(), 16u);
    const Bytes md5 = ksw::test::DigestOf(DigestKind::kMd5, c.data);
    const Bytes sha1 = ksw::test::DigestOf(DigestKind::kSha1, c.data);
    const Bytes sha256 = ksw::test::DigestOf(DigestKind::kSha256, c.data);
    EXPECT_EQ(Hex(md5.data(), md5.size()), c.md5);
    EXPECT_EQ(Hex(sha1.data(), sha1.size()), c.sha1);
    EXPECT_EQ(Hex(sha256.data(), sha256.size()), c.sha256);

    // The engine's one-pass digest, fed in uneven pieces, gives the same.
    ksw::FileDigest d;
    ASSERT_TRUE(d.Start(ksw::kDigestMd5 | ksw::kDigestSha1 | ksw::kDigestSha256));
    size_t at = 0, piece = 1;
    while (at < c.data.size()) {
      const size_t n = std::min(piece, c.data.size() - at);
      ASSERT_TRUE(d.Update(c.data.data() + at, n));
      at += n;
      piece = piece * 3 + 7;
    }
    ASSERT_TRUE(d.Finish());
    EXPECT_EQ(d.length(), c.data.size());
    EXPECT_EQ(Hex(d.md5(), 16), c.md5);
    EXPECT_EQ(Hex(d.sha1(), 20), c.sha1);
    EXPECT_EQ(Hex(d.sha256(), 32), c.sha256);
  }
}

}  // namespace
