// Hostile ZIP files: lying sizes, bad CRC-32s, truncated or misplaced central directories, offsets
// past the end, overlong names. Each is refused with a clean result, never read out of bounds.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/base/bytes.h"
#include "interfaces/zip/zip_reader.h"
#include "interfaces/zip/zip_writer.h"
#include "support/test_support.h"
#include "zip_memory_file.h"

using namespace ksw::test;
using ksw::LoadU16;
using ksw::LoadU32;
using ksw::StoreU16;
using ksw::StoreU32;
using ksw::StoreU64;

namespace {

// A two-entry ZIP written by our writer: a.txt stored, b.txt deflated; and where its records are.
struct Base {
  // The whole archive as written; the offsets below index into it and hold only for this exact
  // pair of entries, since each is computed from fixed header sizes plus the five-byte names.
  // localA stays 0 because the first local header starts the file.
  Bytes zip;
  size_t localA = 0, localB = 0, centralA = 0, centralB = 0, end = 0;
  size_t dataB = 0;
};

// Writes each named entry with its method at level 6, all with the same data, into memory and
// returns the bytes. It uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in
// functions returning void.
Bytes WriteZip(const std::vector<std::pair<std::string, int>>& entries, const Bytes& data) {
  MemoryZipFile mem;
  ZipFileFuncTable64 t = mem.Table();
  ZipWriterHandle* h = zipOpen2_64("mem", kZipAppendCreate, nullptr, &t);
  EXPECT_NE(h, nullptr);
  for (auto& [name, method] : entries) {
    EXPECT_EQ(zipOpenNewFileInZip(h, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, method, 6), kZipOk);
    EXPECT_EQ(zipWriteInFileInZip(h, data.data(), uint32_t(data.size())), kZipOk);
  }
  EXPECT_EQ(zipClose(h, nullptr), kZipOk);
  return mem.data;
}

// Builds the two-entry ZIP and finds its records by reading the real offsets from the end and
// central records, not by assuming them.
Base MakeBase() {
  Base b;
  Bytes text = TextBytes(3000, 5);
  MemoryZipFile mem;
  ZipFileFuncTable64 t = mem.Table();
  ZipWriterHandle* h = zipOpen2_64("mem", kZipAppendCreate, nullptr, &t);
  std::string hello;
  for (int i = 0; i < 20; ++i) hello += "hello world\n";
  // a.txt is 240 bytes (20 lines of 12), stored, so its data sits unchanged 35 bytes after its
  // local header.
  zipOpenNewFileInZip(h, "a.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0);
  zipWriteInFileInZip(h, hello.data(), uint32_t(hello.size()));
  zipOpenNewFileInZip(h, "b.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6);
  zipWriteInFileInZip(h, text.data(), uint32_t(text.size()));
  zipClose(h, nullptr);
  b.zip = mem.data;
  // With no archive comment the end record is exactly 22 bytes and closes the file.
  b.end = b.zip.size() - 22;
  b.centralA = LoadU32(&b.zip[b.end + 16]);
  // A central header is 46 fixed bytes plus the name, here "a.txt" (5), with no extra field or
  // comment, so the second header follows at centralA + 51.
  b.centralB = b.centralA + 46 + 5;
  b.localB = LoadU32(&b.zip[b.centralB + 42]);
  // 30 fixed bytes of local header plus "b.txt" gives the start of b.txt's deflate data.
  b.dataB = b.localB + 30 + 5;
  return b;
}

// What the reader makes of a ZIP: "refused" when it does not open, else per entry "name:ok" or the
// step that failed with its result, and "walk<result>" when the walk ended otherwise than normally.
std::string Probe(const Bytes& zip) {
  // Probe works on its own copy, so the damaged bytes never affect the caller's buffer.
  MemoryZipFile mem;
  mem.data = zip;
  ZipFileFuncTable64 t = mem.Table();
  ZipReaderHandle* h = unzOpen2_64("mem", &t);
  if (!h) return "refused";
  std::string out;
  ZipGlobalInfo64 gi;
  unzGetGlobalInfo64(h, &gi);
  // The comment is read with its declared length plus one so a damaged length is still exercised.
  std::vector<char> comment(gi.commentLength + 1);
  unzGetGlobalComment(h, comment.data(), uint32_t(comment.size()));
  int err = unzGoToFirstFile(h);
  int guard = 0;
  // The guard caps the walk at 999 entries, so a directory that never reaches its end cannot hang
  // the test.
  while (err == kZipOk && ++guard < 1000) {
    ZipEntryInfo64 info;
    char name[256];  // names of 256 bytes or more arrive without a terminator
    unzGetCurrentFileInfo64(h, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    // The name is copied up to the reported length but never past the buffer, since long names
    // come back unterminated.
    std::string entry(name, info.nameLength < sizeof name ? info.nameLength : sizeof name);
    if (entry.size() > 12) entry = entry.substr(0, 12) + "...";
    int r = unzOpenCurrentFile(h);
    if (r != kZipOk) {
      out += entry + ":open" + std::to_string(r) + " ";
    } else {
      uint8_t buf[4096];
      int n;
      // The entry is drained to the end; n keeps the last result, 0 at a normal end and negative
      // on failure.
      while ((n = unzReadCurrentFile(h, buf, sizeof buf)) > 0) {
      }
      int c = unzCloseCurrentFile(h);
      if (n < 0)
        out += entry + ":read" + std::to_string(n) + " ";
      else if (c != kZipOk)
        out += entry + ":close" + std::to_string(c) + " ";
      else
        out += entry + ":ok ";
    }
    err = unzGoToNextFile(h);
  }
  if (err != kZipEndOfList) out += "walk" + std::to_string(err) + " ";
  unzClose(h);
  // Drops the trailing space so results compare as "a.txt:ok b.txt:ok".
  if (!out.empty()) out.pop_back();
  return out;
}

// The base ZIP with its classic end record turned into zip64 end records.
Bytes ToZip64(const Base& b) {
  // Keeps everything before the classic end record, so the new zip64 end record starts at b.end.
  Bytes z(b.zip.begin(), b.zip.begin() + b.end);
  const uint64_t cdOffset = LoadU32(&b.zip[b.end + 16]), cdSize = LoadU32(&b.zip[b.end + 12]);
  // A 56-byte zip64 end record, a 20-byte locator and a 22-byte classic end record, all zero to
  // begin with, so disk numbers stay 0.
  Bytes rec(56 + 20 + 22, 0);
  StoreU32(&rec[0], 0x06064b50);
  // The record's size field counts the bytes after itself: 56 - 12 = 44.
  StoreU64(&rec[4], 44);
  StoreU16(&rec[12], 45);
  StoreU16(&rec[14], 45);
  StoreU64(&rec[24], 2);
  StoreU64(&rec[32], 2);
  StoreU64(&rec[40], cdSize);
  StoreU64(&rec[48], cdOffset);
  StoreU32(&rec[56], 0x07064b50);
  // The locator points back at the zip64 record, which sits at b.end in the new buffer.
  StoreU64(&rec[56 + 8], b.end);
  StoreU32(&rec[56 + 16], 1);
  uint8_t* e = &rec[76];
  StoreU32(e, 0x06054b50);
  // The ZIP standard's all-ones markers in the classic record's counts, size and offset send a
  // reader to the zip64 record for the real values.
  StoreU16(e + 8, 0xFFFF);
  StoreU16(e + 10, 0xFFFF);
  StoreU32(e + 12, 0xFFFFFFFF);
  StoreU32(e + 16, 0xFFFFFFFF);
  z.insert(z.end(), rec.begin(), rec.end());
  return z;
}

// Each case damages a fresh copy of the base archive and checks the exact outcome of Probe, so a
// change in which step catches a fault shows up.
TEST(ZipHostile, EachDamageGetsACleanResult) {
  const Base base = MakeBase();
  ASSERT_EQ(Probe(base.zip), "a.txt:ok b.txt:ok");
  // Offsets inside the zip64 end record are taken from here: +16 disk number, +24 and +32 entry
  // counts, +40 size, +48 offset, and +56 onward the locator.
  const size_t z64 = base.end;  // in the zip64 form: the zip64 end record's position

  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* expected;
  } cases[] = {
      {"bad CRC-32 in both headers", [&](Bytes& z) { z[base.centralA + 16] ^= 1; z[base.localA + 14] ^= 1; },
       "a.txt:close-105 b.txt:ok"},
      {"altered stored data", [&](Bytes& z) { z[base.localA + 30 + 5 + 100] ^= 0x20; }, "a.txt:close-105 b.txt:ok"},
      {"local CRC-32 differs from the central one", [&](Bytes& z) { z[base.localA + 14] ^= 1; },
       "a.txt:open-103 b.txt:ok"},
      {"compressed size past the end of the file",
       [&](Bytes& z) { StoreU32(&z[base.centralB + 20], 0x7FFFFFF0); StoreU32(&z[base.localB + 18], 0x7FFFFFF0); },
       "a.txt:ok b.txt:open-103"},
      {"uncompressed size larger than the data",
       [&](Bytes& z) {
         // Declaring 4000 bytes for 3000 bytes of text makes the read fail once the deflate stream
         // runs out.
         StoreU32(&z[base.centralB + 24], 4000);
         StoreU32(&z[base.localB + 22], 4000);
       },
       "a.txt:ok b.txt:read-103"},
      {"uncompressed size smaller than the data",
       [&](Bytes& z) {
         // Declaring 2000 bytes lets the read stop early; the check at close then fails with -105,
         // as a bad CRC-32 does.
         StoreU32(&z[base.centralB + 24], 2000);
         StoreU32(&z[base.localB + 22], 2000);
       },
       "a.txt:ok b.txt:close-105"},
      {"compressed data cut short",
       [&](Bytes& z) {
         // Both headers lose 20 bytes together, so they still agree and only the data is cut
         // short.
         uint32_t c = LoadU32(&z[base.centralB + 20]) - 20;
         StoreU32(&z[base.centralB + 20], c);
         StoreU32(&z[base.localB + 18], c);
       },
       "a.txt:ok b.txt:read-103"},
      {"deflate data that is not deflate", [&](Bytes& z) { std::fill_n(&z[base.dataB], 8, 0xFF); },
       "a.txt:ok b.txt:read-103"},
      {"stored sizes that disagree",
       [&](Bytes& z) { StoreU32(&z[base.centralA + 20], 239); StoreU32(&z[base.localA + 18], 239); },
       "a.txt:open-103 b.txt:ok"},
      {"zip64 size without its field", [&](Bytes& z) { StoreU32(&z[base.centralA + 20], 0xFFFFFFFF); },
       "a.txt:open-103 b.txt:ok"},
      {"local header offset past the end", [&](Bytes& z) { StoreU32(&z[base.centralA + 42], 0x7FFFFFFF); },
       "a.txt:open-103 b.txt:ok"},
      {"local header offset inside other data", [&](Bytes& z) { StoreU32(&z[base.centralA + 42], 7); },
       "a.txt:open-103 b.txt:ok"},
      {"local signature broken", [&](Bytes& z) { z[base.localA] = 'Q'; }, "a.txt:open-103 b.txt:ok"},
      {"local name length differs", [&](Bytes& z) { z[base.localA + 26] = 4; }, "a.txt:open-103 b.txt:ok"},
      {"unsupported method", [&](Bytes& z) { z[base.centralA + 10] = 14; z[base.localA + 8] = 14; },
       "a.txt:open-103 b.txt:ok"},
      {"name length runs past the central directory", [&](Bytes& z) { StoreU16(&z[base.centralB + 28], 0xFFFF); },
       "a.txt:ok walk-103"},
      {"extra length runs past the central directory", [&](Bytes& z) { StoreU16(&z[base.centralB + 30], 300); },
       "a.txt:ok walk-103"},
      {"central signature broken", [&](Bytes& z) { z[base.centralB] = 'Q'; }, "a.txt:ok walk-103"},
      {"central directory offset past the end", [&](Bytes& z) { StoreU32(&z[base.end + 16], 0xFFFFFF00); },
       "refused"},
      {"central directory size passes the end record", [&](Bytes& z) { z[base.end + 12] += 1; }, "refused"},
      {"truncated central directory", [&](Bytes& z) { StoreU32(&z[base.end + 12], 51); }, "refused"},
      {"more entries than the directory holds",
       [&](Bytes& z) { StoreU16(&z[base.end + 8], 500); StoreU16(&z[base.end + 10], 500); }, "refused"},
      {"entry counts disagree", [&](Bytes& z) { StoreU16(&z[base.end + 8], 1); }, "refused"},
      {"disk number not 0", [&](Bytes& z) { z[base.end + 4] = 1; }, "refused"},
      {"end signature broken", [&](Bytes& z) { z[base.end + 1] = 'Q'; }, "refused"},
      {"comment length past the end", [&](Bytes& z) { StoreU16(&z[base.end + 20], 40000); }, "a.txt:ok b.txt:ok"},
  };
  for (const Case& c : cases) {
    // Every case starts again from the undamaged bytes.
    Bytes z = base.zip;
    c.damage(z);
    EXPECT_EQ(Probe(z), c.expected) << c.what;
  }

  // The same ZIP with zip64 end records, then damage in them.
  const Bytes zip64 = ToZip64(base);
  // The zip64 form must read exactly like the classic one before it is damaged.
  ASSERT_EQ(Probe(zip64), "a.txt:ok b.txt:ok");
  Case cases64[] = {
      {"zip64 record named past the end (found before the locator)",
       [&](Bytes& z) { StoreU64(&z[z64 + 56 + 8], 0xFFFFFFFFFFFull); }, "a.txt:ok b.txt:ok"},
      {"zip64 central directory offset past the end", [&](Bytes& z) { StoreU64(&z[z64 + 48], 1ull << 62); },
       "refused"},
      {"zip64 offset and size that overflow",
       [&](Bytes& z) { StoreU64(&z[z64 + 48], ~0ull - 10); StoreU64(&z[z64 + 40], 100); }, "refused"},
      {"zip64 entry count larger than the directory holds",
       [&](Bytes& z) { StoreU64(&z[z64 + 24], 1ull << 40); StoreU64(&z[z64 + 32], 1ull << 40); }, "refused"},
      {"zip64 disk number not 0", [&](Bytes& z) { z[z64 + 16] = 1; }, "refused"},
      {"zip64 locator on another disk: classic record with 0xFFFFFFFF", [&](Bytes& z) { z[z64 + 56 + 4] = 1; },
       "refused"},
  };
  for (const Case& c : cases64) {
    Bytes z = zip64;
    c.damage(z);
    EXPECT_EQ(Probe(z), c.expected) << c.what;
  }
}

TEST(ZipHostile, OverlongNamesAreBoundedByTheCallersBuffer) {
  const std::string name600(600, 'n');
  // A 600-byte deflated name followed by a short stored one.
  const Bytes zip = WriteZip({{name600, 8}, {"short", 0}}, TextBytes(100, 1));
  EXPECT_EQ(Probe(zip), "nnnnnnnnnnnn...:ok short:ok");
  MemoryZipFile mem;
  mem.data = zip;
  ZipFileFuncTable64 t = mem.Table();
  ZipReaderHandle* h = unzOpen2_64("mem", &t);
  ASSERT_NE(h, nullptr);
  ZipEntryInfo64 info;
  std::vector<char> buf(700, '#');
  // Only 512 bytes of buffer are offered out of 700, so any write past them would overwrite the
  // '#' fill.
  ASSERT_EQ(unzGetCurrentFileInfo64(h, &info, buf.data(), 512, nullptr, 0, nullptr, 0), kZipOk);
  EXPECT_EQ(info.nameLength, 600u);  // the caller sees that 512 bytes did not hold the name
  // The name fills the first 512 bytes exactly and the byte after them is left alone.
  EXPECT_EQ(buf[511], 'n');
  EXPECT_EQ(buf[512], '#');
  // A 600-byte lookup name is turned away as a parameter error.
  EXPECT_EQ(unzLocateFile(h, name600.c_str(), 1), kZipParamError);
  unzClose(h);
}

TEST(ZipHostile, EveryTruncationAndEveryFlippedByteIsHandled) {
  const Base base = MakeBase();
  // Both the classic and the zip64 form go through the same damage.
  for (const Bytes& zip : {base.zip, ToZip64(base)}) {
    // Every proper prefix, from empty to one byte short, lacks a complete end record and must be
    // refused.
    for (size_t n = 0; n < zip.size(); ++n)
      EXPECT_EQ(Probe(Bytes(zip.begin(), zip.begin() + n)), "refused") << "cut at " << n;
    for (size_t i = 0; i < zip.size(); ++i) {
      Bytes z = zip;
      // Each byte is flipped in turn; 0xA5 changes four of its bits.
      z[i] ^= 0xA5;
      Probe(z);  // any clean result; the sanitizer build watches the memory
    }
  }
}

}  // namespace
