// The settings dialog's compress ratios and the base-folder check's plain rules.
#include <gtest/gtest.h>

#include "lang/resource_ids.h"
#include "logic/base_folder_rules.h"
#include "logic/compression_choice.h"

namespace kesgui {
namespace {

TEST(CompressionChoice, TheFasterEndSavesARatioTheCodecsTake) {
  // Level 0 (position 9) of xz, LZ4 and LZHAM would be the gaps 40, 110 and 250: it saves level 1 and
  // reopens at the "Faster" end; Zstandard's steps of two keep 171 apart from level 1 (172).
  struct Case {
    CompressionMethod method;
    int ratio;
    int reopened;
  };
  const Case cases[] = {{CompressionMethod::Xz, 41, 9},     {CompressionMethod::Lz4, 111, 9},
                        {CompressionMethod::Zstd, 171, 9},  {CompressionMethod::Lzham, 251, 9},
                        {CompressionMethod::Deflate, 160, 9}};
  for (const Case& c : cases) {
    EXPECT_EQ(RatioFromChoice({c.method, 9}), c.ratio);
    const CompressionChoice back = ChoiceFromRatio(c.ratio);
    EXPECT_EQ(back.method, c.method) << c.ratio;
    EXPECT_EQ(back.position, c.reopened) << c.ratio;
  }
}

TEST(CompressionChoice, GapRatiosSavedEarlierStillRead) {
  struct Case {
    int stored;
    CompressionMethod method;
    int usable;
  };
  const Case cases[] = {{40, CompressionMethod::Xz, 41}, {110, CompressionMethod::Lz4, 111},
                        {170, CompressionMethod::Zstd, 171}, {250, CompressionMethod::Lzham, 251}};
  for (const Case& c : cases) {
    const CompressionChoice shown = ChoiceFromRatio(c.stored);
    EXPECT_EQ(shown.method, c.method) << c.stored;
    EXPECT_EQ(shown.position, 9) << c.stored;  // the level the codecs take, at the "Faster" end
    EXPECT_EQ(UsableRatio(c.stored), c.usable);
  }
  for (int kept : {0, 1, 9, 41, 49, 69, 111, 129, 171, 176, 190, 222, 251, 269, 1000})
    EXPECT_EQ(UsableRatio(kept), kept);
}

// OK on the Settings dialog as it opened (or with the slider and method moved back) saves what was saved,
// over every ratio a setting can hold, LZHAM's of every dictionary too.
TEST(CompressionChoice, OkWithNothingMovedSavesTheRatioAsItWas) {
  for (int saved = 0; saved <= 1000; ++saved)
    EXPECT_EQ(RatioOnClose(saved, ChoiceFromRatio(saved)), saved) << "saved " << saved;
  // What moved saves the ratio of what is shown: another LZHAM level saves the slider's dictionary (25x).
  struct Case {
    int saved;
    CompressionChoice chosen;
    int ratio;
  };
  const Case moved[] = {{6, {CompressionMethod::Deflate, 4}, 15}, {6, {CompressionMethod::Xz, 3}, 46},
                        {10, {CompressionMethod::Deflate, 8}, 1}, {191, {CompressionMethod::Zstd, 1}, 186},
                        {49, {CompressionMethod::Lz4, 0}, 119},   {252, {CompressionMethod::Xz, 6}, 43},
                        {46, {CompressionMethod::Lzham, 3}, 256}, {236, {CompressionMethod::Lzham, 2}, 257},
                        {250, {CompressionMethod::Lzham, 8}, 251}, {264, {CompressionMethod::Deflate, 0}, 19}};
  for (const Case& c : moved) EXPECT_EQ(RatioOnClose(c.saved, c.chosen), c.ratio) << "saved " << c.saved;
}

TEST(BaseFolderRules, ExtractionNeedsAFolderProvedForTheVersionOrAnEarlierOne) {
  struct Case {
    bool reference, known;
    unsigned knownVersion, requested, refusal;
  };
  const Case cases[] = {
      {false, false, 0, 3, 0},                             // contents stored: no folder needed
      {true, false, 0, 0, IDS_NEED_BASE_FOLDER},           // reference, nothing found
      {true, true, 0, 0, 0}, {true, true, 0, 4, 0},        // found for version 0
      {true, true, 2, 2, 0}, {true, true, 2, 5, 0},        // found for version 2: later ones too
      {true, true, 2, 1, IDS_NEED_PREVIOUS_BASE_FOLDER},   // but not an earlier one
  };
  for (const Case& c : cases) {
    BaseFolderState state;
    state.firstIsReference = c.reference;
    state.known = c.known;
    state.version = c.knownVersion;
    EXPECT_EQ(BaseFolderRefusal(state, c.requested), c.refusal) << c.reference << c.known << c.knownVersion << c.requested;
  }
  BaseFolderState state{true, true, 3, "C:\\base"};
  state.Forget();
  EXPECT_EQ(BaseFolderRefusal(state, 3), unsigned(IDS_NEED_BASE_FOLDER));
  EXPECT_TRUE(state.folder.empty());
}

TEST(BaseFolderRules, ReasonTexts) {
  EXPECT_EQ(LocalFileReasonString(kLocalFileEqual), 0u);
  EXPECT_EQ(LocalFileReasonString(kLocalFileMissing), unsigned(IDS_FILE_NOT_FOUND));
  EXPECT_EQ(LocalFileReasonString(kLocalFileSizeDiffers), unsigned(IDS_FILE_SIZE_DIFFERS));
  EXPECT_EQ(LocalFileReasonString(kLocalFileReadFailed), unsigned(IDS_FILE_READ_PROBLEM));
  EXPECT_EQ(LocalFileReasonString(kLocalFileContentDiffers), unsigned(IDS_FILE_CONTENT_DIFFERS));
}

TEST(BaseFolderRules, WantedDigests) {
  FileChecksums crcOnly;
  crcOnly.hasCrc = true;
  FileChecksums none;
  FileChecksums sha256;
  sha256.hasSha256 = true;
  struct Case {
    const FileChecksums* record;
    bool anyMd5, anySha1;
    bool crc, md5, sha1, sha256;
  };
  const Case cases[] = {
      {&crcOnly, false, false, true, false, false, false},
      {&none, false, false, false, false, false, false},
      {&none, true, false, true, true, false, false},   // another file has an MD5
      {&none, false, true, true, false, true, true},    // another file has a SHA-1: SHA-256 as well
      {&sha256, false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    const DigestWants w = WantedDigests(*c.record, c.anyMd5, c.anySha1);
    EXPECT_EQ(w.crc, c.crc);
    EXPECT_EQ(w.md5, c.md5);
    EXPECT_EQ(w.sha1, c.sha1);
    EXPECT_EQ(w.sha256, c.sha256);
  }
}

TEST(BaseFolderRules, ComparisonsFreshAndFromTheCache) {
  FileChecksums record;
  record.size = 10;
  record.hasCrc = true;
  record.crc = 0x1234;
  record.hasMd5 = true;
  record.md5[0] = 7;
  FileChecksums same = record;
  FileChecksums otherMd5 = record;
  otherMd5.md5[15] = 1;
  FileChecksums otherCrc = record;
  otherCrc.crc = 0x1235;
  FileChecksums noMd5 = record;  // computed without an MD5: only the CRC-32 counts
  noMd5.hasMd5 = false;
  noMd5.md5[0] = 0;
  FileChecksums otherSha256 = record;  // a digest the record lacks is not compared
  otherSha256.hasSha256 = true;
  otherSha256.sha256[3] = 9;
  EXPECT_EQ(CompareChecksums(record, same), kLocalFileEqual);
  EXPECT_EQ(CompareChecksums(record, otherMd5), kLocalFileContentDiffers);
  EXPECT_EQ(CompareChecksums(record, otherCrc), kLocalFileContentDiffers);
  EXPECT_EQ(CompareChecksums(record, noMd5), kLocalFileEqual);
  EXPECT_EQ(CompareChecksums(record, otherSha256), kLocalFileEqual);

  LocalCacheEntry entry{true, true, same};
  EXPECT_EQ(CachedResult(entry, record), kLocalFileEqual);
  FileChecksums longer = record;  // another version records the same name with another size
  longer.size = 11;
  EXPECT_EQ(CachedResult(entry, longer), kLocalFileContentDiffers);
  EXPECT_EQ(CachedResult(LocalCacheEntry{true, true, otherMd5}, record), kLocalFileContentDiffers);
  EXPECT_EQ(CachedResult(LocalCacheEntry{false, false, same}, record), kLocalFileMissing);
  EXPECT_EQ(CachedResult(LocalCacheEntry{true, false, same}, record), kLocalFileReadFailed);
  // An empty file: CRC-32 0 matches a recorded empty file.
  FileChecksums empty;
  empty.hasCrc = true;
  EXPECT_EQ(CachedResult(LocalCacheEntry{true, true, empty}, empty), kLocalFileEqual);
}

TEST(BaseFolderRules, CompareMessageTakesNamesAsTheyAre) {
  const char* format = "Comparing %ws with %ws: %s (100%%)";
  EXPECT_EQ(FillCompareMessage(format, "C:\\base\\a.txt", "a.txt", "File not found."),
            "Comparing C:\\base\\a.txt with a.txt: File not found. (100%)");
  // Names holding conversions stay text.
  EXPECT_EQ(FillCompareMessage(format, "C:\\%s%ws%n", "%ws", "%s"), "Comparing C:\\%s%ws%n with %ws: %s (100%)");
  // A format with fewer places uses what it has.
  EXPECT_EQ(FillCompareMessage("%ws only", "p", "n", "r"), "p only");
}

TEST(BaseFolderRules, LocalPathsAndBufferSizes) {
  EXPECT_EQ(JoinLocalPath(u"C:\\base", u"diary/log.txt"), u"C:\\base\\diary\\log.txt");
  EXPECT_EQ(JoinLocalPath(u"C:\\", u"a.txt"), u"C:\\a.txt");
  EXPECT_EQ(JoinLocalPath(u"", u"a.txt"), u"a.txt");
  struct Case {
    unsigned long long size;
    unsigned buffer;
  };
  const Case cases[] = {{0, 16384},      {1, 16384},      {16383, 16384},  {16384, 32768},
                        {49152, 65536},  {65535, 65536},  {65536, 65536},  {209715200ULL, 65536},
                        {1ULL << 40, 65536}};
  for (const Case& c : cases) EXPECT_EQ(HashBufferSize(c.size), c.buffer) << c.size;
}

}  // namespace
}  // namespace kesgui
