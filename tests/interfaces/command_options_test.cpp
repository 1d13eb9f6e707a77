// The processor's settings: defaults, option values, names and comments from text files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/io/temp_files.h"
#include "core/io/virtual_files.h"
#include "core/platform/utf.h"
#include "interfaces/cmdline/command_options.h"
#include "interfaces/cmdline/command_tokenizer.h"
#include "interfaces/cmdline/text_file_loader.h"
#include "support/test_support.h"

using ksw::cli::CommandRun;
using ksw::cli::kNotGiven;
using ksw::cli::OptionOutcome;
using ksw::test::Bytes;
using ksw::test::ScratchDir;
using ksw::test::U16;
using ksw::test::WriteFile;

namespace {

// Reads a line of options and names into run; the names that were not options, in order.
std::vector<std::u16string> ReadLine(CommandRun& run, const std::u16string& line) {
  // Each token is offered to ReadCommandOption with the cursor, so an option that takes a value
  // reads it from p and moves p past it. Only kNotOption tokens are kept as names; a kFatal token
  // is neither kept nor stops the loop.
  std::vector<std::u16string> names;
  const char16_t* p = line.c_str();
  while (!ksw::cli::AtLineEnd(p)) {
    const std::u16string token = ksw::cli::NextToken(&p);
    if (ksw::cli::ReadCommandOption(token, &p, run) == OptionOutcome::kNotOption) names.push_back(token);
  }
  return names;
}

// Turns a null pointer into the text "(null)" so a missing name, comment or file text can be
// compared as a string.
std::u16string Text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }

// The second argument picks UTF-16 reading (1) or the ANSI code page (0), and the third keeps only
// the first line when 1. The returned buffer is copied into out before ZtkFree releases it.
std::u16string Load(const std::filesystem::path& p, uint32_t unicode, uint32_t firstLine) {
  char16_t* t = LoadTextFileAsWide(U16(p).c_str(), unicode, firstLine);
  std::u16string out = Text(t);
  ZtkFree(t);
  return out;
}

}  // namespace

TEST(CommandOptions, Defaults) {
  CommandRun run;
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run.extractMode, uint32_t(kExtractModeByStep));
  EXPECT_FALSE(run.recursion);
  EXPECT_TRUE(run.keepPatches && run.keepChunks);
  EXPECT_EQ(std::vector<uint32_t>(run.feature, run.feature + 4), (std::vector<uint32_t>{1, 1, 0, 0}));
  // The compression block is read as raw int32 fields in declaration order (64 bytes fill 16
  // slots), and only the first 13 are compared. Adding or reordering a field in that block changes
  // this expectation.
  std::vector<int32_t> slots(16);
  std::memcpy(slots.data(), &run.compression, 64);
  slots.resize(13);
  EXPECT_EQ(slots, (std::vector<int32_t>{64, 9, -1, -1, -1, -1, -1, int32_t(GetDefaultTempMemoryBudgetKb()), -1, -1,
                                         -1, -1, 16}));
  EXPECT_EQ(run.firstVersion, kNotGiven);
  EXPECT_EQ(run.lastVersion, kNotGiven);
  EXPECT_EQ(run.baseVersion, kNotGiven);
  EXPECT_EQ(run.onlyVersion, kNotGiven);
  // A positive budget means slot 7 above cannot match by both sides being zero.
  EXPECT_GT(GetDefaultTempMemoryBudgetKb(), 0u);
}

TEST(CommandOptions, VersionRanges) {
  struct Case {
    std::u16string value;
    uint32_t first, last;
  };
  // One number sets only the first version, "A-B" sets both, and "-B" means 0..B. 4294967294 is
  // taken while 4294967295 is refused below, so the largest 32-bit value is never accepted as a
  // version.
  const Case cases[] = {
      {u"2", 2, kNotGiven}, {u"2-5", 2, 5}, {u"0-0", 0, 0}, {u"-4", 0, 4}, {u"-0", 0, 0}, {u"4294967294", 4294967294u, kNotGiven},
  };
  for (const Case& c : cases) {
    CommandRun run;
    const char16_t* p = u"";
    const std::u16string value = c.value;
    // value stays alive for the whole iteration, so p points into valid text while
    // ReadCommandOption reads from it.
    p = value.c_str();
    EXPECT_EQ(ksw::cli::ReadCommandOption(u"-v", &p, run), OptionOutcome::kTaken);
    EXPECT_EQ(run.firstVersion, c.first);
    EXPECT_EQ(run.lastVersion, c.last);
  }
  // Anything else would select version 0 (or nothing) silently: the run ends before doing anything.
  for (const std::u16string bad : {u"", u"abc", u"-", u"--1", u"3-", u"5-2", u"1-x", u"+3", u"4294967295",
                                   u"99999999999"}) {
    CommandRun run;
    const char16_t* p = bad.c_str();
    testing::internal::CaptureStdout();
    EXPECT_EQ(ksw::cli::ReadCommandOption(u"-v", &p, run), OptionOutcome::kFatal) << ksw::Utf16ToUtf8(bad);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "invalid version number\n");
  }
  CommandRun run;
  const char16_t* p = u"3";
  // An option is also recognised with a leading "/" and in upper case.
  EXPECT_EQ(ksw::cli::ReadCommandOption(u"/BV", &p, run), OptionOutcome::kTaken);
  EXPECT_EQ(run.baseVersion, 3u);
  p = u"1-3";
  testing::internal::CaptureStdout();
  // The base version takes one number only, so a range is fatal. The captured output is thrown
  // away and only keeps the console quiet.
  EXPECT_EQ(ksw::cli::ReadCommandOption(u"-bv", &p, run), OptionOutcome::kFatal);
  testing::internal::GetCapturedStdout();
}

TEST(CommandOptions, CompressRatiosTheCodecsRefuse) {
  int32_t ratio = 0;
  // CompressRatioProblem returns nullptr for an accepted ratio and a reason text otherwise. The
  // accepted values sample each codec's range.
  for (const std::u16string good :
       {u"1", u"9", u"11", u"19", u"45", u"55", u"115", u"180", u"231", u"245", u"269", u"320"}) {
    EXPECT_EQ(ksw::cli::CompressRatioProblem(good, &ratio), nullptr) << ksw::Utf16ToUtf8(good);
  }
  for (const std::u16string bad : {u"", u"abc", u"-1", u"-5", u"0", u"10", u"20", u"100", u"240", u"99999", u"3000000000"}) {
    EXPECT_NE(ksw::cli::CompressRatioProblem(bad, &ratio), nullptr) << ksw::Utf16ToUtf8(bad);
  }
  // A value with bit 30 set holds a ratio for each patch channel (here deflate 5 for the instructions
  // and the gap 240 for the literals); as the ratio of a compressed file it is no codec's either. The
  // codec's own reason is given.
  const std::u16string twoRatios = ksw::Utf8ToUtf16(std::to_string((1u << 30) | (240u << 16) | 5u));
  EXPECT_STREQ(ksw::cli::CompressRatioProblem(twoRatios, &ratio), "deflate level outside -1..9");
  // A ratio between the codecs' ranges names the nearest range (the higher one when two are as near),
  // never the deflate level it would otherwise become.
  const struct {
    const char16_t* ratio;
    const char* why;
  } gaps[] = {
      {u"110", "no codec takes it; the nearest ratios, 111-119, choose LZ4 blocks"},
      {u"100", "no codec takes it; the nearest ratios, 101-109, choose LZ4 blocks"},
      {u"50", "no codec takes it; the nearest ratios, 51-59, choose xz"},
      {u"150", "no codec takes it; the nearest ratios, 151-159, choose bzip2"},
      {u"197", "no codec takes it; the nearest ratios, 201-222, choose Zstandard"},
      {u"195", "no codec takes it; the nearest ratios, 171-192, choose Zstandard"},
      {u"300", "no codec takes it; the nearest ratios, 308-332, choose LZ4 frame"},
      {u"230", "no codec takes it; the nearest ratios, 231-239, choose LZHAM"},
      {u"250", "no codec takes it; the nearest ratios, 251-259, choose LZHAM"},
      {u"99999", "no codec takes it; the nearest ratios, 671-692, choose Zstandard"},
  };
  for (const auto& gap : gaps) {
    const char* why = ksw::cli::CompressRatioProblem(gap.ratio, &ratio);
    ASSERT_NE(why, nullptr) << ksw::Utf16ToUtf8(gap.ratio);
    EXPECT_STREQ(why, gap.why) << ksw::Utf16ToUtf8(gap.ratio);
  }
  CommandRun run;
  const char16_t* p = twoRatios.c_str();
  testing::internal::CaptureStdout();
  // A refused ratio is fatal and leaves compressratio at its default of 9. A valid value
  // afterwards is taken as usual.
  EXPECT_EQ(ksw::cli::ReadCommandOption(u"-compressratio", &p, run), OptionOutcome::kFatal);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "invalid -compressratio 1089470469: deflate level outside -1..9\n");
  EXPECT_EQ(run.compression.compressratio, 9);
  p = u"245";
  EXPECT_EQ(ksw::cli::ReadCommandOption(u"-compressratio", &p, run), OptionOutcome::kTaken);
  EXPECT_EQ(run.compression.compressratio, 245);
}

TEST(CommandOptions, UnknownOptionsAreRefused) {
  // A misspelling is not taken as a shortened option, and "-V1" shows that a value glued to the
  // option name is not split off.
  for (const std::u16string token : {u"-zzz", u"-compresratio", u"-V1", u"--o"}) {
    CommandRun run;
    const char16_t* p = u"";
    testing::internal::CaptureStdout();
    EXPECT_EQ(ksw::cli::ReadCommandOption(token, &p, run), OptionOutcome::kFatal);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unknown option " + ksw::Utf16ToUtf8(token) + "\n");
  }
  // A lone "-" and names with a folder in front are names.
  for (const std::u16string name : {u"-", u"./-zzz", u"/zzz", u"name"}) {
    CommandRun run;
    const char16_t* p = u"";
    // p is not read for names, so an empty cursor is enough.
    EXPECT_EQ(ksw::cli::ReadCommandOption(name, &p, run), OptionOutcome::kNotOption);
  }
}

TEST(CommandOptions, FlagsAndNumbers) {
  CommandRun run;
  // -o and -bld take no value, so "name" after -bld is the only name left. -compressratio,
  // -blocksize, -nbhashbits, -oev, -br and -out each consume the following token.
  const auto names = ReadLine(run, u"-inplace -nomd5 /SHA1 -sha256 -v1compat -compressratio 45 -blocksize 64 "
                                    u"-nbhashbits 20 -oel -oev 3 -verbose -o -br base -out o.ksw -bld name");
  EXPECT_EQ(names, (std::vector<std::u16string>{u"name"}));
  EXPECT_EQ(run.extractMode, uint32_t(kExtractModeInPlace));
  // Together the feature flags of this line turn the default {1,1,0,0} into {0,0,1,1}.
  EXPECT_EQ(std::vector<uint32_t>(run.feature, run.feature + 4), (std::vector<uint32_t>{0, 0, 1, 1}));
  EXPECT_EQ(run.compression.compressratio, 45);
  EXPECT_EQ(run.compression.blocksize, 64);
  EXPECT_EQ(run.compression.nbhashbits, 20);
  EXPECT_TRUE(run.onlyLatest && run.onlyVersionGiven && run.verbose && run.overwriteAll);
  EXPECT_EQ(run.onlyVersion, 3u);
  EXPECT_EQ(run.baseFolder, u"base");
  EXPECT_EQ(run.outputArchive, u"o.ksw");
  // Both settings default to true, and an option of this line clears them.
  EXPECT_FALSE(run.keepPatches || run.keepChunks);
  // A later mode option replaces the earlier one: the last one given wins.
  ReadLine(run, u"-bymerging -minalign 16");
  EXPECT_EQ(run.extractMode, uint32_t(kExtractModeMerging));
  EXPECT_EQ(run.compression.minalign, 16);
  // Values outside their ranges are refused and leave the setting as it was.
  for (const std::u16string line : {u"-blocksize abc", u"-blocksize 4", u"-blocksize 16384", u"-minalign 8193",
                                    u"-nbhashbits 0", u"-nbhashbits 32", u"-nbhashbits 4097", u"-memtmpsize -1"}) {
    const char16_t* p = line.c_str();
    // The option is split off first so ReadCommandOption reads its value from p, as it does inside
    // ReadLine.
    const std::u16string option = ksw::cli::NextToken(&p);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ksw::cli::ReadCommandOption(option, &p, run), OptionOutcome::kFatal) << ksw::Utf16ToUtf8(line);
    // rfind at position 0 checks only that the output starts with "invalid <option> <value>: ",
    // whatever reason follows.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("invalid " + ksw::Utf16ToUtf8(line) + ": ", 0), 0u);
  }
  EXPECT_EQ(run.compression.blocksize, 64);
  EXPECT_EQ(run.compression.minalign, 16);
  EXPECT_EQ(run.compression.nbhashbits, 20);
  ReadLine(run, u"-inplacenochecksum");
  EXPECT_EQ(run.extractMode, uint32_t(kExtractModeInPlaceNoChecksum));
  ReadLine(run, u"-extractbystep -ref");
  EXPECT_EQ(run.extractMode, uint32_t(kExtractModeByStep));
  // -ref sets both flags, and -cpr below clears only firstAsReference.
  EXPECT_TRUE(run.firstFormGiven && run.firstAsReference);
  ReadLine(run, u"-cpr");
  EXPECT_FALSE(run.firstAsReference);
}

TEST(CommandOptions, NamesAndCommentsReplaceEarlierOnes) {
  CommandRun run;
  // A quoted value keeps its blank, and each later -n or -c replaces the earlier value.
  ReadLine(run, u"-n first -c one -n \"second name\" -c two");
  EXPECT_EQ(Text(run.versionName), u"second name");
  EXPECT_EQ(Text(run.versionComment), u"two");
  // A quoted empty value clears the comment to null and leaves the name untouched.
  ReadLine(run, u"-c \"\"");
  EXPECT_EQ(run.versionComment, nullptr);
  EXPECT_EQ(Text(run.versionName), u"second name");
  const std::u16string longValue(3000, u'v');  // a value is never cut
  ReadLine(run, u"-n " + longValue);
  EXPECT_EQ(Text(run.versionName), longValue);
}

TEST(CommandOptions, NamesAndCommentsFromFiles) {
  ScratchDir dir;
  WriteFile(dir / "name.txt", std::string("Release 2\r\nsecond line\r\n"));
  WriteFile(dir / "be.txt", Bytes{0xFE, 0xFF, 0x00, 'h', 0x00, 'i', 0x00, '\n', 0x00, '!'});
  CommandRun run;
  // -nf keeps only the first line of the file, while -cf keeps the whole text including its CRLF
  // endings.
  ReadLine(run, u"-nf \"" + U16(dir / "name.txt") + u"\" -cf \"" + U16(dir / "name.txt") + u"\"");
  EXPECT_EQ(Text(run.versionName), u"Release 2");
  EXPECT_EQ(Text(run.versionComment), u"Release 2\r\nsecond line\r\n");
  // The FE FF mark selects big-endian UTF-16, and the mark itself is not kept.
  ReadLine(run, u"-cfu \"" + U16(dir / "be.txt") + u"\"");
  EXPECT_EQ(Text(run.versionComment), u"hi\n!");
  // A file that cannot be read still replaces the earlier name, leaving null.
  ReadLine(run, u"-nf \"" + U16(dir / "missing.txt") + u"\"");
  EXPECT_EQ(run.versionName, nullptr);
}

TEST(LoadTextFileAsWide, EncodingsSizesAndLimits) {
  ScratchDir dir;
  // With the FF FE mark the text is read as little-endian and the mark is dropped.
  WriteFile(dir / "le.txt", Bytes{0xFF, 0xFE, 'a', 0, 'b', 0});
  WriteFile(dir / "plain16.txt", Bytes{'a', 0, 'b', 0, 'c'});  // odd size: the last byte is dropped
  char ansi[32];  // a text file without byte-order mark is in the ANSI code page
  ASSERT_EQ(ConvertUnicodeToAnsi(u"caf\u00e9\nx", ansi, sizeof ansi), 1);
  WriteFile(dir / "ansi.txt", std::string(ansi));
  WriteFile(dir / "empty.txt", std::string());
  EXPECT_EQ(Load(dir / "le.txt", 1, 0), u"ab");
  EXPECT_EQ(Load(dir / "plain16.txt", 1, 0), u"ab");
  EXPECT_EQ(Load(dir / "ansi.txt", 0, 0), u"caf\u00e9\nx");
  // With firstLine set, reading stops before the '\n'.
  EXPECT_EQ(Load(dir / "ansi.txt", 0, 1), u"caf\u00e9");
  // An empty file gives an empty text, not null, in both encodings.
  EXPECT_EQ(Load(dir / "empty.txt", 0, 0), u"");
  EXPECT_EQ(Load(dir / "empty.txt", 1, 0), u"");
  EXPECT_EQ(Load(dir / "none.txt", 0, 0), u"(null)");
  EXPECT_EQ(Load(dir.path(), 0, 0), u"(null)");  // a folder
  // Files above 64 MiB are refused without being read.
  const auto big = dir / "big.txt";
  { std::ofstream(big).put('x'); }
  // The file is only extended, not written, so the size check alone must refuse it.
  std::filesystem::resize_file(big, kTextFileMaximumBytes + 1);
  EXPECT_EQ(Load(big, 0, 0), u"(null)");
}

TEST(CommandOptions, RenamePairsSortedByNewName) {
  CommandRun run;
  // A pair with an empty new name is dropped, which leaves two of the three pairs.
  ReadLine(run, u"-rf old.txt new.txt -rf a.txt \"\" -rf x.txt B.txt");
  ASSERT_EQ(GetNbElemSA(run.renames), 2u);
  auto pair = [&](uint32_t i) { return static_cast<const RenamePair*>(GetElemPtrSA(run.renames, i)); };
  // "B.txt" sorts before "new.txt" whether or not case is ignored.
  EXPECT_EQ(std::u16string(pair(0)->newName), u"B.txt");
  EXPECT_EQ(std::u16string(pair(0)->oldName), u"x.txt");
  EXPECT_EQ(std::u16string(pair(1)->newName), u"new.txt");
}

// Both settings outlive the CommandRun, which is why the test ends with SetTempDirectory(nullptr)
// and SetVirtualFileNameMaximumMemory(0, 0).
TEST(CommandOptions, TempFolderAndMemoryBudgetActEngineWide) {
  ScratchDir dir;
  char16_t before[300];
  ASSERT_TRUE(GetTempDirectory(before));
  CommandRun run;
  // An empty folder name leaves the temp folder as it was.
  ReadLine(run, u"-tmpdir \"\"");
  char16_t now[300];
  ASSERT_TRUE(GetTempDirectory(now));
  EXPECT_EQ(std::u16string(now), std::u16string(before));
  ReadLine(run, u"-tempdir \"" + U16(dir.path()) + u"\"");
  ASSERT_TRUE(GetTempDirectory(now));
  // Only a prefix match is checked, so the stored folder may carry more after the given path.
  EXPECT_EQ(std::u16string(now).rfind(U16(dir.path()), 0), 0u);
  SetTempDirectory(nullptr);
  ReadLine(run, u"-memtmpsize 0");
  EXPECT_EQ(VirtualFileFitsInMemory(1), 0);
  // The value is in KB: 1024 KB is 1048576 bytes, so 4096 bytes fit and 2 << 20 = 2097152 bytes do
  // not. The upper-case spelling and the -tempdir form above are accepted as well.
  ReadLine(run, u"-MEMTEMPSIZE 1024");
  EXPECT_EQ(VirtualFileFitsInMemory(4096), 1);
  EXPECT_EQ(VirtualFileFitsInMemory(2u << 20), 0);
  SetVirtualFileNameMaximumMemory(0, 0);
}
