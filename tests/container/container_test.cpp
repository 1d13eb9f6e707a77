// Container access: creating, writing, finalising, reopening and reading archives through ZtkFile,
// with every archive the tests write validated by the independent checker.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/container/container_format.h"
#include "core/container/directory_info.h"
#include "core/container/file_records.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"
#include "core/container/ztk_reader.h"
#include "core/container/ztk_writer.h"
#include "core/io/file_operations.h"
#include "core/io/full_content_buffer.h"
#include "container/container_writer.h"
#include "support/archive_builder.h"
#include "support/archive_check.h"
#include "support/test_support.h"

using ksw::test::Bytes;
using ksw::test::ScratchDir;
using ksw::test::FileSpec;
using ksw::test::WriteVersion;
using ksw::test::Open;
using ksw::test::Crc;

namespace {

// The bytes of file i of a version, read back through the block reader.
Bytes ReadData(ZtkFile* h, const DirectoryInfo* info, uint32_t i, int* result) {
  // Reads file i back through the block reader alone. It takes the block position and sizes from
  // the file's location tag, seeks to that block and checks that it is a file block. It then pulls
  // the encoded bytes and reads the checksum record that follows them. On failure it returns empty
  // bytes: *result is -100 for a missing or unparsable location tag, -101 for a block of another
  // type, or else the reader call's own nonzero code.
  const void* loc;
  uint32_t len;
  ksw::ztk::FileLocation location;
  *result = -100;
  if (!GetTag(info->fileTagLists[i], kTagFileLocation, &loc, &len) || !ksw::ztk::ParseFileLocation(loc, len, &location))
    return {};
  // reserved starts at 9, not 0, so the later check that it is 0 proves the open call wrote it.
  uint32_t type = 0, reserved = 9, count = 0, got = 0;
  uint64_t encoded = 0, plain = 0;
  // Each call's code is stored in *result inside the condition, so the first nonzero code is the
  // one the caller sees.
  if ((*result = ZtkSeekToBlock(h, location.blockPosition, nullptr)) ||
      (*result = ZtkRGetNextBlockType(h, &type, nullptr)))
    return {};
  // In this reader 1 is a file block; ReaderRefusesCallsOutOfOrder sees 2 for a version's intro
  // block and 3 for its directory block.
  if (type != 1) return *result = -101, Bytes{};
  // The encoded size reported here must match the location tag's, which is what sizes the output
  // buffer.
  if ((*result = ZtkROpenNextFileAndTagBeforeFile(h, &reserved, &encoded, &plain, nullptr, nullptr))) return {};
  EXPECT_EQ(reserved, 0u);
  EXPECT_EQ(encoded, location.encodedSize);
  // The buffer holds exactly encodedSize bytes. Reading 7 at a time makes the reader hand out its
  // data in many short pieces rather than one.
  Bytes out(encoded);
  size_t at = 0;
  // The loop ends on the first read that returns 0 bytes, which is how the reader signals the end
  // of the file's data.
  do {
    if ((*result = ZtkRReadFileEncoded(h, out.data() + at, 7, &got, nullptr))) return {};
    at += got;
  } while (got);
  // The post-file record gives the plain size and an array of checksum parameter sets. The helper
  // expects exactly one set, whose length must equal the plain size, and frees the array with
  // ZtkFree.
  ZtkCrcInfoParam* params = nullptr;
  if ((*result = ZtkRReadGetPostFile(h, &plain, &count, &params, nullptr))) return {};
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(plain, location.plainSize);
  EXPECT_EQ(params[0].length, plain);
  ZtkFree(params);
  return out;
}

std::u16string Name(const DirectoryInfoFile& f) { return f.name ? std::u16string(f.name) : u"<null>"; }

// Each test gets its own scratch directory, with the archive inside it. text (3000 bytes) and
// noise (777 random bytes) are fixed by their seeds, so every run writes the same data.
class ContainerTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::filesystem::path archive = dir / "a.ksw";
  Bytes text = ksw::test::TextBytes(3000, 1);
  Bytes noise = ksw::test::RandomBytes(777, 2);

  // Version 0 (compressed) with two files, version 1 (patch) with an identical file and a patched one.
  void WriteTwoVersions(ZtkFile* h) {
    // The fifth spec field is the file's index in the previous version, -1 for none; the patch
    // version below points its two files at indexes 0 and 1.
    ASSERT_EQ(WriteVersion(h, TYPEDIR_FILEINSERTING_DEFLATE,
                           {{u"docs/read me.txt", text, kStorageCompressed, false, -1, true},
                            {u"bin/tool", noise, kStorageCompressed, false, -1, true}}),
              0);
    // Flushing the table here finishes version 0 on disk before version 1 is begun; the first test
    // checks the file is valid at exactly this point.
    ASSERT_EQ(ZtkFlushDirectoryTable(h, nullptr), 0);
    ASSERT_EQ(WriteVersion(h, TYPEDIR_PATCHFROMPREVIOUS,
                           {{u"docs/read me.txt", text, kStorageIdentical, true, 0},
                            {u"bin/tool", Bytes(noise.begin(), noise.begin() + 100), kStoragePatch, false, 1}}),
              0);
  }
};

// Writes two versions, validating the file after each flush and after close, then reopens it
// read-only. It checks the version table, the decoded directory info and the file data, and
// finally that a read handle leaves the file byte-identical.
TEST_F(ContainerTest, WrittenArchiveIsCompleteAfterEachFinalisationAndReadsBack) {
  ZtkFile* h = Open(archive, kZtkModeCreate);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(WriteVersion(h, TYPEDIR_FILEINSERTING_DEFLATE,
                         {{u"docs/read me.txt", text, kStorageCompressed, false, -1, true},
                          {u"bin/tool", noise, kStorageCompressed, false, -1, true}}),
            0);
  ASSERT_EQ(ZtkFlushDirectoryTable(h, nullptr), 0);
  // The file on disk is a complete container while the handle is still open.
  EXPECT_ARCHIVE_VALID(archive);
  // Kept so the second flush can be shown to have made the file longer.
  const auto sizeAfterOne = std::filesystem::file_size(archive);
  ASSERT_EQ(WriteVersion(h, TYPEDIR_PATCHFROMPREVIOUS,
                         {{u"docs/read me.txt", text, kStorageIdentical, true, 0},
                          {u"bin/tool", Bytes(noise.begin(), noise.begin() + 100), kStoragePatch, false, 1}}),
            0);
  ASSERT_EQ(ZtkFlushDirectoryTable(h, nullptr), 0);
  EXPECT_ARCHIVE_VALID(archive);
  EXPECT_GT(std::filesystem::file_size(archive), sizeAfterOne);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_ARCHIVE_VALID(archive);

  h = Open(archive, kZtkModeRead);
  ASSERT_NE(h, nullptr);
  uint32_t count = 0, type = 0;
  ASSERT_EQ(ZtkGetNbDir(h, &count, nullptr), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ZtkGetDirType(h, 1, &type), 0);
  EXPECT_EQ(type, uint32_t(TYPEDIR_PATCHFROMPREVIOUS));
  // Versions are numbered from 0, so with two versions number 2 is refused by both the type query
  // and the seek, each with -1.
  EXPECT_EQ(ZtkGetDirType(h, 2, &type), -1);
  EXPECT_EQ(ZtkSeekDirectory(h, 2, nullptr), -1);

  int result = -1;
  // 0xFFFFFFFF as the limit reads every version. The array holds count entries followed by a null,
  // which all[2] checks.
  DirectoryInfo** all = ReadAllDirInfo(h, &count, 0xFFFFFFFF, &result);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(all[2], nullptr);
  const DirectoryInfo& v0 = *all[0];
  ASSERT_EQ(v0.fileCount, 2u);
  EXPECT_EQ(v0.number, 0u);
  EXPECT_EQ(v0.directoryType, uint32_t(TYPEDIR_FILEINSERTING_DEFLATE));
  EXPECT_EQ(Name(v0.files[0]), u"docs/read me.txt");
  EXPECT_EQ(v0.files[0].size, text.size());
  // The container stores the bytes it is handed as the encoded data, so the encoded size equals
  // the input size even for a compressed storage kind.
  EXPECT_EQ(v0.files[0].encodedSize, text.size());
  EXPECT_EQ(v0.files[0].crc, Crc(text));
  EXPECT_EQ(v0.files[0].hasCRC, 1u);
  EXPECT_EQ(v0.files[0].hasMD5, 1u);
  EXPECT_EQ(v0.files[0].hasDate, 1u);
  EXPECT_EQ(v0.files[0].date.year, 2024u);
  EXPECT_EQ(v0.files[0].date.zone, 128u);
  const DirectoryInfo& v1 = *all[1];
  ASSERT_EQ(v1.fileCount, 2u);
  // An identical file carries no data, yet its plain size is still recorded.
  EXPECT_EQ(v1.files[0].encodedSize, 0u);  // identical: no data
  EXPECT_EQ(v1.files[0].size, text.size());
  EXPECT_EQ(v1.files[0].hasMD5, 1u);  // written with the CRC alone, completed from version 0
  EXPECT_EQ(std::memcmp(v1.files[0].md5, v0.files[0].md5, 16), 0);
  EXPECT_EQ(v1.files[1].size, 100u);

  // File data through the block reader, twice (the reader comes back to rest).
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(ReadData(h, all[0], 0, &result), text);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadData(h, all[0], 1, &result), noise);
    EXPECT_EQ(ReadData(h, all[1], 1, &result), Bytes(noise.begin(), noise.begin() + 100));
  }
  // A read handle never writes: no directory can be begun, and closing leaves the file alone.
  EXPECT_EQ(ZtkBeginDirectory(h, TYPEDIR_FILECRCONLY, nullptr), -1);
  // On a read handle this returns 0, while in UserTagsCopiedBetweenArchivesReachTheFile it returns
  // 1 after the copy has changed the table.
  EXPECT_EQ(MarkZtkChanged(h), 0);
  FreeAllDirInfo(all, count);
  // Snapshot taken after freeing the info, so the comparison covers only what ZtkClose does to the
  // file.
  const Bytes before = ksw::test::ReadFile(archive);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_EQ(ksw::test::ReadFile(archive), before);
}

// One read-write handle reads a version, appends a third, reads that at once without closing, then
// reads an old one, so reading and writing must hand over in both directions.
TEST_F(ContainerTest, ReadingAndWritingAlternateOnOneHandle) {
  ZtkFile* h = Open(archive, kZtkModeCreate);
  WriteTwoVersions(h);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);

  h = Open(archive, kZtkModeReadWrite);
  DirectoryInfo* info = nullptr;
  ASSERT_EQ(ReadDirectoryInfo(h, 1, &info, nullptr, 0, nullptr), 0);
  EXPECT_EQ(info->fileCount, 2u);
  // FreeDirectoryInfo takes the pointer's address and nulls it, as the next check shows.
  FreeDirectoryInfo(&info, nullptr);
  EXPECT_EQ(info, nullptr);
  // The third version overwrites the old set and table.
  ASSERT_EQ(WriteVersion(h, TYPEDIR_PATCHFROMPREVIOUS, {{u"new", text, kStorageCompressed}}), 0);
  // Read straight after WriteVersion on the same handle: the new version is readable before any
  // close.
  ASSERT_EQ(ReadDirectoryInfo(h, 2, &info, nullptr, 0, nullptr), 0);
  EXPECT_EQ(Name(info->files[0]), u"new");
  FreeDirectoryInfo(&info, nullptr);
  ASSERT_EQ(ReadDirectoryInfo(h, 0, &info, nullptr, 0, nullptr), 0);
  EXPECT_EQ(info->fileCount, 2u);
  FreeDirectoryInfo(&info, nullptr);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_ARCHIVE_VALID(archive);
  h = Open(archive, kZtkModeRead);
  uint32_t count = 0;
  ZtkGetNbDir(h, &count, nullptr);
  // The appended third version survives close and reopen.
  EXPECT_EQ(count, 3u);
  ZtkClose(h, nullptr);
}

// A create handle closed with no versions still leaves a valid container, which can be reopened
// for writing and given a first version.
TEST_F(ContainerTest, EmptyCreatedContainerReopensAndGrows) {
  ZtkFile* h = Open(archive, kZtkModeCreate);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_ARCHIVE_VALID(archive);
  h = Open(archive, kZtkModeReadWrite);
  ASSERT_NE(h, nullptr);
  // Preset to 9 so the check shows ZtkGetNbDir wrote 0.
  uint32_t count = 9;
  ZtkGetNbDir(h, &count, nullptr);
  EXPECT_EQ(count, 0u);
  // Nothing to convert: an archive without versions is not taken for a first-generation one.
  EXPECT_EQ(ConvertOldDirectoryCommentStorage(h, nullptr), 0);
  // A reference-only file with no data records an encoded size of 0 but still carries a CRC.
  ASSERT_EQ(WriteVersion(h, TYPEDIR_FILECRCONLY, {{u"ref", {}, kStorageReferenceOnly}}), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_ARCHIVE_VALID(archive);
  h = Open(archive, kZtkModeRead);
  DirectoryInfo* info = nullptr;
  ASSERT_EQ(ReadDirectoryInfo(h, 0, &info, nullptr, 0, nullptr), 0);
  EXPECT_EQ(info->files[0].encodedSize, 0u);
  EXPECT_EQ(info->files[0].hasCRC, 1u);
  FreeDirectoryInfo(&info, nullptr);
  ZtkClose(h, nullptr);
}

// Copies a finished archive behind 0 and 1000 random bytes. The handle must report that prefix and
// append a version without touching the stub. A reader must then find the new version's data.
TEST_F(ContainerTest, PrefixInFrontOfTheContainer) {
  ZtkFile* h = Open(archive, kZtkModeCreate);
  ASSERT_EQ(WriteVersion(h, TYPEDIR_FILEINSERTING_STORE, {{u"a", text, kStorageStored}}), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  const Bytes plain = ksw::test::ReadFile(archive);

  for (size_t prefixLength : {size_t(0), size_t(1000)}) {
    SCOPED_TRACE(prefixLength);
    const auto stubbed = dir / ("stub" + std::to_string(prefixLength) + ".ksw");
    Bytes stub = ksw::test::RandomBytes(prefixLength, 9);
    Bytes whole = stub;
    whole.insert(whole.end(), plain.begin(), plain.end());
    ksw::test::WriteFile(stubbed, whole);
    EXPECT_ARCHIVE_VALID(stubbed);
    h = Open(stubbed, kZtkModeReadWrite);
    ASSERT_NE(h, nullptr);
    // prefix is the count of bytes in front of the container, found on open and not passed in.
    EXPECT_EQ(h->file->prefix, prefixLength);
    ASSERT_EQ(WriteVersion(h, TYPEDIR_PATCHFROMPREVIOUS, {{u"a", noise, kStoragePatch, false, 0}}), 0);
    ASSERT_EQ(ZtkClose(h, nullptr), 0);
    const Bytes after = ksw::test::ReadFile(stubbed);
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), after.begin()));  // the stub is untouched
    EXPECT_ARCHIVE_VALID(stubbed);
    h = Open(stubbed, kZtkModeRead);
    int result;
    uint32_t count;
    DirectoryInfo** all = ReadAllDirInfo(h, &count, 0xFFFFFFFF, &result);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ReadData(h, all[1], 0, &result), noise);
    FreeAllDirInfo(all, count);
    ZtkClose(h, nullptr);
  }

  // A total of 0 in the end record means "no prefix".
  Bytes zeroTotal = plain;
  // Zeroes the two 32-bit words 16 and 12 bytes from the end of the file. The file keeps its
  // length, yet the reader then reports a prefix of 0.
  ksw::test::PutU32(zeroTotal, zeroTotal.size() - 16, 0);
  ksw::test::PutU32(zeroTotal, zeroTotal.size() - 12, 0);
  ksw::test::WriteFile(archive, zeroTotal);
  h = Open(archive, kZtkModeRead);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->file->prefix, 0u);
  ZtkClose(h, nullptr);
}

// Three files with the same 5 encoded bytes but different recorded plain sizes. The expected head
// is 24 bytes below 0xFF000000 and 32 bytes from it on. The location tag stays at 24 bytes until
// the 5 GiB file, whose tag is 36.
TEST_F(ContainerTest, FileHeadGrowsAtPlainSize0xFF000000AndLocationAt4GiB) {
  ZtkFile* h = Open(archive, kZtkModeCreate);
  // The container records what it is given: a few encoded bytes may stand for a large plain size.
  const Bytes few = {1, 2, 3, 4, 5};
  ASSERT_EQ(WriteVersion(h, TYPEDIR_FILEINSERTING_DEFLATE,
                         {{u"below", few, kStorageCompressed, false, -1, false, 0xFEFFFFFFull},
                          {u"at", few, kStorageCompressed, false, -1, false, 0xFF000000ull},
                          {u"huge", few, kStorageCompressed, false, -1, true, 5ull << 30}}),
            0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_ARCHIVE_VALID(archive);

  h = Open(archive, kZtkModeRead);
  DirectoryInfo* info = nullptr;
  ASSERT_EQ(ReadDirectoryInfo(h, 0, &info, nullptr, 0, nullptr), 0);
  const Bytes bytes = ksw::test::ReadFile(archive);
  // For "below", "at" and "huge" in turn: head sizes 24, 32, 32 and location tag lengths 24, 24,
  // 36.
  const uint32_t expectedHead[] = {24, 32, 32};
  const uint32_t expectedLocation[] = {24, 24, 36};
  const uint64_t expectedPlain[] = {0xFEFFFFFFull, 0xFF000000ull, 5ull << 30};
  for (uint32_t i = 0; i < 3; ++i) {
    const void* loc;
    uint32_t len;
    ksw::ztk::FileLocation l;
    ASSERT_EQ(GetTag(info->fileTagLists[i], kTagFileLocation, &loc, &len), 1);
    EXPECT_EQ(len, expectedLocation[i]);
    ASSERT_TRUE(ksw::ztk::ParseFileLocation(loc, len, &l));
    // Block positions count 4-byte units from byte 104 of the file, and the word 4 bytes into each
    // block is compared with the expected head size.
    EXPECT_EQ(ksw::test::GetU32(bytes, 104 + l.blockPosition * 4 + 4), expectedHead[i]);
    EXPECT_EQ(info->files[i].size, expectedPlain[i]);
    EXPECT_EQ(info->files[i].hasCRC, 1u);
    int result;
    EXPECT_EQ(ReadData(h, info, i, &result), few);
    EXPECT_EQ(result, 0);
  }
  FreeDirectoryInfo(&info, nullptr);
  ZtkClose(h, nullptr);
}

// Each writer step is checked in the wrong order or with wrong sizes. A refused step returns -1
// and leaves the open file usable, so the correct call after it still succeeds.
TEST_F(ContainerTest, WriterRefusesWhatItCannotRecord) {
  ZtkFile* h = Open(archive, kZtkModeCreate);
  ZtkCrcInfoParam sums{};
  sums.flags = 1;
  EXPECT_EQ(ZtkBeginFile(h, 3, 10, nullptr), -1);  // no directory begun
  EXPECT_EQ(ZtkBeginDirectory(h, 5, nullptr), -1);  // no such version type
  ASSERT_EQ(ZtkBeginDirectory(h, TYPEDIR_FILEINSERTING_DEFLATE, nullptr), 0);
  // A size other than the one announced.
  ASSERT_EQ(ZtkBeginFile(h, 3, 10, nullptr), 0);
  uint8_t kind[4];
  ksw::StoreU32(kind, kStorageCompressed);
  EXPECT_EQ(ZtkSetFileTag(h, kTagFileName, u"x", 4), 0);
  EXPECT_EQ(ZtkSetFileTag(h, kTagStorageKind, kind, 4), 0);
  sums.length = 11;
  // Both the length passed and the checksum length say 11 against the 10 announced, and the end is
  // refused. Ending without a checksum set is refused too.
  EXPECT_EQ(ZtkEndFile(h, 11, &sums, 0, nullptr), -1);
  EXPECT_EQ(ZtkEndFile(h, 10, nullptr, 0, nullptr), -1);
  EXPECT_EQ(ZtkBeginDirectory(h, 3, nullptr), -1);  // a file is open
  // 4 GiB of encoded bytes cannot be recorded under a 24-byte head (counted, not written, here).
  ASSERT_EQ(ZtkWriteFileEncoded(h, "abc", 3, nullptr), 0);
  // The byte counter is raised by 2^32 instead of writing 4 GiB. It must be lowered again before
  // the successful end at 750, or that end would be refused as well.
  h->encodedWritten += 1ull << 32;
  sums.length = 10;
  ErrorInfoBlock* err = nullptr;
  // -2 rather than -1, with an error block filled in. The file stays open, which is why ending it
  // again succeeds.
  EXPECT_EQ(ZtkEndFile(h, 10, &sums, 0, &err), -2);
  EXPECT_NE(err, nullptr);
  FreeErrorInfoBlock(err);
  h->encodedWritten -= 1ull << 32;
  EXPECT_EQ(ZtkEndFile(h, 10, &sums, 0, nullptr), 0);
  EXPECT_EQ(ZtkSetFileTag(h, 9, "x", 1), -1);  // between files
  EXPECT_EQ(ZtkEndDirectory(h, nullptr), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_ARCHIVE_VALID(archive);

  int result = 0;
  const std::u16string name = ksw::test::U16(archive);
  // A mode other than read, read and write, or create: -3, the error block naming the mode as the cause.
  for (const uint32_t mode : {0u, 1u, 3u, 6u, 8u, 13u, 16u}) {
    const ZtkFileParam bad{sizeof(ZtkFileParam), mode, name.c_str()};
    // Preset to a non-null value so the check proves a failed open writes nullptr.
    ZtkFile* none = reinterpret_cast<ZtkFile*>(1);
    ErrorInfoBlock* err = nullptr;
    EXPECT_EQ(ZtkFileOpen(&bad, &none, &err), -3) << mode;
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(GetErrorNumber(err), -3);
    ASSERT_NE(ksw::ErrorMessage(err), nullptr);
    EXPECT_EQ(std::u16string(ksw::ErrorMessage(err)), u"unknown open mode");
    FreeErrorInfoBlock(err);
  }
  // A missing file fails with -2, reported through Open's result, and closing a null handle gives
  // -1.
  EXPECT_EQ(Open(dir / "missing.ksw", kZtkModeRead, &result), nullptr);
  EXPECT_EQ(result, -2);
  EXPECT_EQ(ZtkClose(nullptr, nullptr), -1);
}

// The file layer's functions fill the error block as well as returning their error.
TEST(ContainerFileErrors, ABadParameterFillsTheErrorBlock) {
  // Each lambda calls one file-layer function on a null file and turns the outcome into one code.
  // Three of the functions report their error through &error, and the lambda returns it only when
  // the call itself returns 0. The other three return the code directly. All six must give
  // kKswBadParameter and put the same number in the error block.
  uint8_t byte = 0;
  int error = 0;
  const std::vector<std::function<int(ErrorInfoBlock**)>> calls = {
      [&](ErrorInfoBlock** err) { return ReadZtkData(nullptr, &byte, 1, &error, err) == 0 ? error : 0; },
      [&](ErrorInfoBlock** err) { return WriteZtkData(nullptr, &byte, 1, &error, err) == 0 ? error : 0; },
      [&](ErrorInfoBlock** err) { return PadZtkToAlignment(nullptr, 1, &error, err) == 0 ? error : 0; },
      [&](ErrorInfoBlock** err) { return SeekZtkData(nullptr, 0, err); },
      [&](ErrorInfoBlock** err) { return WriteZtkEndRecord(nullptr, err); },
      [&](ErrorInfoBlock** err) { return CloseZtkContainerFile(nullptr, err); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    ErrorInfoBlock* err = nullptr;
    EXPECT_EQ(calls[i](&err), kKswBadParameter) << i;
    EXPECT_EQ(GetErrorNumber(err), kKswBadParameter) << i;
    FreeErrorInfoBlock(err);
  }
}

// A file's data is written and then dropped by the last argument of ZtkEndFile. The file keeps
// encoded size 0, and the next block written, version 1's directory block, starts where the
// dropped data began.
TEST_F(ContainerTest, FileEndedWithoutDataLeavesNoBlock) {
  ZtkFile* h = Open(archive, kZtkModeCreate);
  ASSERT_EQ(WriteVersion(h, TYPEDIR_FILEINSERTING_DEFLATE, {{u"a", text, kStorageCompressed}}), 0);
  ASSERT_EQ(ZtkBeginDirectory(h, TYPEDIR_PATCHFROMPREVIOUS, nullptr), 0);
  ZtkCrcInfoParam sums{};
  sums.flags = 1;
  sums.length = text.size();
  sums.crc = Crc(text);
  uint8_t kind[4], link[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  ksw::StoreU32(kind, kStorageIdentical);
  // Data written and then dropped: the next file's block starts where this one began.
  ASSERT_EQ(ZtkBeginFile(h, 4, text.size(), nullptr), 0);
  ZtkSetFileTag(h, kTagFileName, u"a", 4);
  ZtkSetFileTag(h, kTagStorageKind, kind, 4);
  ZtkSetFileTag(h, kTagPreviousIndex, link, 8);
  ASSERT_EQ(ZtkWriteFileEncoded(h, text.data(), uint32_t(text.size()), nullptr), 0);
  // Captured after the data is written and before the end, so it is where this file's block began.
  const uint64_t dropped = h->fileBlockPosition;
  ASSERT_EQ(ZtkEndFile(h, text.size(), &sums, 1, nullptr), 0);
  // An empty spec list ends the still-open version 1 and adds version 2 with no files, which makes
  // three versions in all.
  ASSERT_EQ(WriteVersion(h, TYPEDIR_PATCHFROMPREVIOUS, {}), 0);  // ends the open version first
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_ARCHIVE_VALID(archive);

  h = Open(archive, kZtkModeRead);
  uint32_t count;
  int result;
  DirectoryInfo** all = ReadAllDirInfo(h, &count, 0xFFFFFFFF, &result);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(all[1]->files[0].encodedSize, 0u);
  EXPECT_EQ(all[2]->fileCount, 0u);
  // The directory block of version 1 took the dropped block's place.
  EXPECT_EQ(ksw::ZtkTableEntry(h, 1).directoryPosition, dropped);
  FreeAllDirInfo(all, count);
  ZtkClose(h, nullptr);
}

// Walks the reader's order of calls. Before any seek every read call returns -1. After seeking to
// block 0, the block type can be asked only once until that block is read. The version table
// cannot be queried while a block is half read, but a directory seek can still be made from there.
TEST_F(ContainerTest, ReaderRefusesCallsOutOfOrder) {
  ZtkFile* h = Open(archive, kZtkModeCreate);
  WriteTwoVersions(h);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  h = Open(archive, kZtkModeRead);
  uint32_t type, count, got;
  uint64_t a, b;
  TagList* own = nullptr;
  TagList** lists = nullptr;
  ZtkCrcInfoParam* params = nullptr;
  uint8_t buf[4];
  EXPECT_EQ(ZtkRGetNextDir(h, &type, &own, &count, &lists, nullptr), -1);
  EXPECT_EQ(ZtkROpenNextFileAndTagBeforeFile(h, nullptr, &a, &b, nullptr, nullptr), -1);
  EXPECT_EQ(ZtkRReadFileEncoded(h, buf, 4, &got, nullptr), -1);
  EXPECT_EQ(ZtkRReadGetPostFile(h, &a, &count, &params, nullptr), -1);
  EXPECT_EQ(ZtkRGetNextDirIntro(h, &type, nullptr, nullptr), -1);
  // Version 0's intro block is at block position 0.
  ASSERT_EQ(ZtkSeekToBlock(h, 0, nullptr), 0);
  ASSERT_EQ(ZtkRGetNextBlockType(h, &type, nullptr), 0);
  EXPECT_EQ(type, 2u);
  // A second type query on the same unread block is refused.
  EXPECT_EQ(ZtkRGetNextBlockType(h, &type, nullptr), -1);
  EXPECT_EQ(ZtkGetDirType(h, 0, &type), -1);  // not at rest
  TagList* intro = nullptr;
  ASSERT_EQ(ZtkRGetNextDirIntro(h, &type, &intro, nullptr), 0);
  EXPECT_EQ(type, uint32_t(TYPEDIR_FILEINSERTING_DEFLATE));
  EXPECT_EQ(ksw::TagCount(intro), 0u);
  CloseTagList(intro);
  ASSERT_EQ(ZtkRGetNextBlockType(h, &type, nullptr), 0);
  EXPECT_EQ(type, 1u);
  // Seeking a directory is allowed from a half-read block.
  ASSERT_EQ(ZtkSeekDirectory(h, 1, nullptr), 0);
  ASSERT_EQ(ZtkRGetNextBlockType(h, &type, nullptr), 0);
  ASSERT_EQ(type, 3u);
  // Passing nullptr for the per-file tag lists still yields the file count and the version's own
  // tags, which are freed with ZtkRFreeAllDirTag.
  ASSERT_EQ(ZtkRGetNextDir(h, &type, &own, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_NE(own, nullptr);
  ZtkRFreeAllDirTag(own, nullptr, nullptr);
  ZtkClose(h, nullptr);
}

// Version 1 records three files as identical: one truly equal, one whose data grew by a byte, and
// one pointing at index 2, which version 0 does not have. Three patch versions follow, making five
// versions in all.
TEST_F(ContainerTest, DirectoryInfoSkipFixAndAdapt) {
  ZtkFile* h = Open(archive, kZtkModeCreate);
  ASSERT_EQ(WriteVersion(h, TYPEDIR_FILEINSERTING_DEFLATE,
                         {{u"same", text, kStorageCompressed, false, -1, true},
                          {u"grows", noise, kStorageCompressed, false, -1, true}}),
            0);
  // Identical files as recorded: one truly equal (gets MD5 from its predecessor), one whose size
  // differs (reported as a patch), one pointing at index 2 = the previous file count (ignored).
  Bytes bigger = noise;
  bigger.push_back(1);
  ASSERT_EQ(WriteVersion(h, TYPEDIR_PATCHFROMPREVIOUS,
                         {{u"same", text, kStorageIdentical, true, 0},
                          {u"grows", bigger, kStorageIdentical, true, 1},
                          {u"stray", noise, kStorageIdentical, true, 2}}),
            0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WriteVersion(h, TYPEDIR_PATCHFROMPREVIOUS, {{u"x", text, kStoragePatch, false, 0}}), 0);
  ASSERT_EQ(ZtkClose(h, nullptr), 0);
  // The checker refuses the stray index; the reader must merely ignore it.
  EXPECT_FALSE(ksw::test::CheckArchive(archive).valid);

  h = Open(archive, kZtkModeRead);
  uint32_t count;
  int result;
  // A limit of 2 reads versions 0 and 1 only, still followed by a null entry.
  DirectoryInfo** two = ReadAllDirInfo(h, &count, 2, &result);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(two[2], nullptr);
  const DirectoryInfo& v1 = *two[1];
  // The truly identical file is given its predecessor's MD5 and keeps the identical kind.
  EXPECT_EQ(v1.files[0].hasMD5, 1u);
  uint32_t kind = 0;
  ASSERT_TRUE(ksw::GetTagU32(v1.fileTagLists[0], kTagStorageKind, &kind));
  EXPECT_EQ(kind, kStorageIdentical);
  ASSERT_TRUE(ksw::GetTagU32(v1.fileTagLists[1], kTagStorageKind, &kind));
  // The grown file is reported as a patch although it was written as identical.
  EXPECT_EQ(kind, kStoragePatch);
  EXPECT_EQ(v1.files[1].hasMD5, 0u);  // keeps its own checksums
  ASSERT_TRUE(ksw::GetTagU32(v1.fileTagLists[2], kTagStorageKind, &kind));
  EXPECT_EQ(kind, kStorageIdentical);

  // Feature adaptation: identical files without data seen; MD5 on some files and not on others (the
  // repaired file has none) leaves its flag alone; SHA on no file clears it.
  ZtkFeatureParam start{0, 0, 1, 0};
  SetZtkFeatureParam(h, &start);
  EXPECT_EQ(AdaptZtkFileFeature(h, two, 2), 1);
  EXPECT_EQ(h->feature.currentFormat, 1u);
  EXPECT_EQ(h->feature.storeMD5, 0u);
  EXPECT_EQ(h->feature.storeSHA1, 0u);
  EXPECT_EQ(h->feature.storeSHA256, 0u);
  EXPECT_EQ(AdaptZtkFileFeature(h, two, 2), 0);
  EXPECT_EQ(AdaptZtkFileFeature(h, two, 1), 1);  // version 0 alone: MD5 on every file
  EXPECT_EQ(h->feature.storeMD5, 1u);
  FreeAllDirInfo(two, count);

  DirectoryInfo** all = ReadAllDirInfo(h, &count, 0xFFFFFFFF, &result);
  EXPECT_EQ(count, 5u);
  FreeAllDirInfo(all, count);
  // Asking for 6 versions of 5 fails with -1, as does a null handle, which also sets count to 0.
  EXPECT_EQ(ReadAllDirInfo(h, &count, 6, &result), nullptr);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(ReadAllDirInfo(nullptr, &count, 1, &result), nullptr);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(count, 0u);

  // A callback that sets skip yields names and dates only; one that stops gives -16.
  DirectoryInfo* info = nullptr;
  // The callback gets the user value passed to ReadDirectoryInfo, here 77, and returns 1 to go on.
  // Setting skip at the all-sizes-known event leaves names and dates only: size and CRC read
  // 0xFFFFFFFF with both checksum flags off.
  auto skipper = [](ProgressRecord* r) -> int {
    if (r->event == kProgressAllSizesKnown) r->skip = 1;
    EXPECT_EQ(r->user, 77u);
    return 1;
  };
  ASSERT_EQ(ReadDirectoryInfo(h, 0, &info, skipper, 77, nullptr), 0);
  EXPECT_EQ(Name(info->files[0]), u"same");
  EXPECT_EQ(info->files[0].hasDate, 1u);
  EXPECT_EQ(info->files[0].size, 0xFFFFFFFFu);
  EXPECT_EQ(info->files[0].crc, 0xFFFFFFFFu);
  EXPECT_EQ(info->files[0].hasCRC, 0u);
  EXPECT_EQ(info->files[0].hasMD5, 0u);
  FreeDirectoryInfo(&info, nullptr);
  // Returning 0 at the version-started event stops the read with -16 and leaves info null.
  auto stopper = [](ProgressRecord* r) -> int { return r->event == kProgressVersionStarted ? 0 : 1; };
  EXPECT_EQ(ReadDirectoryInfo(h, 0, &info, stopper, 0, nullptr), -16);
  EXPECT_EQ(info, nullptr);
  ZtkClose(h, nullptr);
}

// Sets a version name and a user tag (2300) on the source's version 0 and copies the user tags to
// another archive's version 0. A destination whose table was already flushed must be marked
// changed by the copy, so that closing writes the tags out.
TEST_F(ContainerTest, UserTagsCopiedBetweenArchivesReachTheFile) {
  ZtkFile* src = Open(archive, kZtkModeCreate);
  ASSERT_EQ(WriteVersion(src, TYPEDIR_FILEINSERTING_DEFLATE, {{u"a", text}}), 0);
  // 12 bytes is the five char16_t of "first" plus the terminating zero.
  ASSERT_EQ(SetDirectoryTag(GetZtkTagBlockFloat(src), 0, kTagVersionName, u"first", 12), 1);
  ASSERT_EQ(SetDirectoryTag(GetZtkTagBlockFloat(src), 0, 2300, "user", 4), 1);
  const auto other = dir / "b.ksw";
  ZtkFile* dst = Open(other, kZtkModeCreate);
  ASSERT_EQ(WriteVersion(dst, TYPEDIR_FILEINSERTING_DEFLATE, {{u"a", text}}), 0);
  ASSERT_EQ(ZtkFlushDirectoryTable(dst, nullptr), 0);
  // Zero after the flush, so the 1 after the copy comes from the copy alone.
  EXPECT_EQ(dst->tableChanged, 0u);
  EXPECT_EQ(CopyZtkDirectoryUserTags(src, dst, 0, 0), 1);
  EXPECT_EQ(dst->tableChanged, 1u);
  EXPECT_EQ(MarkZtkChanged(dst), 1);
  ASSERT_EQ(ZtkClose(dst, nullptr), 0);
  ASSERT_EQ(ZtkClose(src, nullptr), 0);
  EXPECT_ARCHIVE_VALID(other);
  dst = Open(other, kZtkModeRead);
  const void* d;
  uint32_t n;
  ASSERT_EQ(GetTagBlockFloat(GetZtkTagBlockFloat(dst), 0, 0xFFFFFFFF, kTagVersionName, &d, &n), 1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(d)), u"first");
  EXPECT_EQ(GetTagBlockFloat(GetZtkTagBlockFloat(dst), 0, 0xFFFFFFFF, 2300, &d, &n), 1);
  ZtkClose(dst, nullptr);
  EXPECT_EQ(GetKswVersion(), 0x4000000u);
  EXPECT_EQ(GetKswVersionDate(), 0x7e70000u);
}

// Runs once on a disk file and once on a virtual file whose name starts with '*'. A 4000-byte
// random tag makes the version set large. Deleting it and closing must make the data shorter by
// more than those 4000 bytes, while the file's data still reads back.
TEST_F(ContainerTest, ShrinkingFinalisationCutsDiskAndVirtualFiles) {
  for (const std::u16string& name : {ksw::test::U16(archive), std::u16string(u"*container-test.ksw")}) {
    SCOPED_TRACE(ksw::test::U16(archive) == name ? "disk" : "virtual");
    const ZtkFileParam create{sizeof(ZtkFileParam), kZtkModeCreate, name.c_str()};
    ZtkFile* h = nullptr;
    ASSERT_EQ(ZtkFileOpen(&create, &h, nullptr), 0);
    ASSERT_EQ(WriteVersion(h, TYPEDIR_FILEINSERTING_STORE, {{u"a", noise, kStorageStored}}), 0);
    // An incompressible version name makes the set large.
    const Bytes random = ksw::test::RandomBytes(4000, 8);
    ASSERT_EQ(SetDirectoryTag(GetZtkTagBlockFloat(h), 0, 2300, random.data(), uint32_t(random.size())), 1);
    ASSERT_EQ(ZtkClose(h, nullptr), 0);

    const ZtkFileParam update{sizeof(ZtkFileParam), kZtkModeReadWrite, name.c_str()};
    ASSERT_EQ(ZtkFileOpen(&update, &h, nullptr), 0);
    uint32_t low, high;
    // Only the low 32 bits of the data length are compared; these archives are far below 4 GiB.
    GetZtkDataLength(h->file, &low, &high);
    const uint64_t before = low;
    ASSERT_EQ(DeleteTag(ksw::TagSetList(GetZtkTagBlockFloat(h), 0, 0xFFFFFFFF, false), 2300), 1);
    // DeleteTag alone leaves this at 0, yet the close still writes the smaller set, as the length
    // check after reopening shows.
    EXPECT_EQ(MarkZtkChanged(h), 0);
    ASSERT_EQ(ZtkClose(h, nullptr), 0);

    const ZtkFileParam read{sizeof(ZtkFileParam), kZtkModeRead, name.c_str()};
    ASSERT_EQ(ZtkFileOpen(&read, &h, nullptr), 0);
    GetZtkDataLength(h->file, &low, &high);
    EXPECT_LT(low + 4000u, before);
    DirectoryInfo* info = nullptr;
    ASSERT_EQ(ReadDirectoryInfo(h, 0, &info, nullptr, 0, nullptr), 0);
    int result;
    EXPECT_EQ(ReadData(h, info, 0, &result), noise);
    FreeDirectoryInfo(&info, nullptr);
    ZtkClose(h, nullptr);
    // A leading '*' marks the virtual file, which lives only in memory until DeleteTempFile
    // removes it.
    if (name[0] == u'*') {
      // The in-memory archive, copied out for the checker.
      FileFullContentBuffer* buffer = nullptr;
      FileFullContentView view;
      // The checker reads files from disk, so the virtual file's full content is written to a real
      // file first.
      ASSERT_EQ(GetFileFullContentBuffer(name.c_str(), 0, 0, &buffer, &view, nullptr), 1);
      const auto copy = dir / "virtual.ksw";
      ksw::test::WriteFile(copy, Bytes(static_cast<const uint8_t*>(view.data), static_cast<const uint8_t*>(view.data) + view.size));
      CloseFileFullContentBuffer(buffer);
      EXPECT_ARCHIVE_VALID(copy);
      EXPECT_EQ(DeleteTempFile(name.c_str(), 0), 1);
    } else {
      EXPECT_ARCHIVE_VALID(archive);
    }
  }
}

}  // namespace
