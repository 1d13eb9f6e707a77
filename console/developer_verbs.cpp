/*
 * Maps developer verb names to small runners that unpack argv, call a self-test or single-file
 * patch function, print a verdict where one is wanted, and turn the result into an exit code.
 * RunDeveloperVerb walks kVerbs in order, skips entries whose minimum argument count the line does
 * not reach, and compares argv[1] with each of an entry's names; the first match runs. Runners
 * index argv positions below their entry's minimumArgc without checking, and read optional
 * trailing numbers through NumberAt with a default. Most runners turn 1/0 into 0/1 through
 * TestExit, while others return the engine's result unchanged.
 */
#include "developer_verbs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/base/numbers.h"
#include "core/platform/platform.h"
#include "interfaces/patch_apply.h"
#include "interfaces/patch_build.h"
#include "interfaces/patch_info.h"
#include "selftest/archive_tests.h"
#include "selftest/codec_tests.h"
#include "selftest/patch_roundtrip.h"
#include "selftest/ramdif_tests.h"
#include "selftest/ztk_regression.h"

namespace kescon {

namespace {

// What a self-test's 1 (good) or 0 (bad) becomes as the exit code.
int TestExit(int result) { return result ? 0 : 1; }

// argv[i] as a number when the line reaches it, else `otherwise`.
int NumberAt(int argc, char** argv, int i, int otherwise) { return argc > i ? std::atoi(argv[i]) : otherwise; }

// The exit code is the apply result itself: 1 when the patch applied.
int TestApplyMem(int, char** argv) { return DoTestApplyMem(argv[2], argv[3], argv[4]); }

// Ratio and method byte default to 0 when absent; "/compressraw in out 9" gives ratio 9, method 0
// and no strip.
int CompressRaw(int argc, char** argv) {
  const int ratio = NumberAt(argc, argv, 4, 0);
  const int methodByte = NumberAt(argc, argv, 5, 0);
  // Only the words "stripprefix" or "strip", in any case, as the sixth argument turn stripping on;
  // any other word leaves it off.
  const bool strip =
      argc > 6 && (ksw::plat::CompareAnsi(argv[6], "stripprefix", true) == 0 || ksw::plat::CompareAnsi(argv[6], "strip", true) == 0);
  const int r = DoCompressRaw(argv[2], argv[3], ratio, methodByte, strip ? 1 : 0);
  // Compressed data written to standard output keeps it to itself: the verdict goes to standard error.
  std::FILE* verdict = std::strcmp(argv[3], "stdout") == 0 ? stderr : stdout;
  std::fputs(r ? "compress success\n" : "compress fail\n", verdict);
  return TestExit(r);
}

int UncompressRaw(int, char** argv) {
  const int r = DoUncompressRaw(argv[2], argv[3]);
  // As in CompressRaw, only an output argument of exactly "stdout" (case-sensitive) sends the
  // verdict to standard error.
  std::FILE* verdict = std::strcmp(argv[3], "stdout") == 0 ? stderr : stdout;
  std::fputs(r ? "uncompress success\n" : "uncompress fail\n", verdict);
  return TestExit(r);
}

int UncompressRawTest(int argc, char** argv) {
  // The second number defaults to 1 when the line stops at the file.
  const int r = DoUncompressRawTest(argv[2], NumberAt(argc, argv, 3, 1));
  std::printf(r ? "uncompress test success\n" : "uncompress test fail\n");
  return TestExit(r);
}

// The test gets the arguments from argv[2] on, with their count, and its result is the exit code
// as it stands.
int TestIdentical(int argc, char** argv) { return DoTestIdentical(argc - 2, argv + 2); }

// Mode defaults to 0 and source and target to null; every argument after argv[4] is a version
// number, so "DoTestRemix 1 a b 3 5" gives count 2 and versions {3, 5}.
int TestRemix(int argc, char** argv) {
  const int mode = NumberAt(argc, argv, 2, 0);
  const char* source = argc > 3 ? argv[3] : nullptr;
  const char* target = argc > 4 ? argv[4] : nullptr;
  const int count = argc > 5 ? argc - 5 : 0;
  // Rejecting the line before any number is read keeps the fixed versions array from being written
  // past its end.
  if (count > kRemixMaxVersions) {
    std::printf("at most %d version numbers\n", kRemixMaxVersions);
    return 1;
  }
  int versions[kRemixMaxVersions];
  for (int i = 0; i < count; ++i) versions[i] = std::atoi(argv[5 + i]);
  return TestExit(DoTestRemix(mode, source, target, uint32_t(count), versions));
}

// The container regression run needs a work folder for its files; without one it says so.
int ZtkRegression(int argc, char** argv) {
  // An empty folder argument counts as missing, like an absent one.
  if (argc < 3 || !*argv[2]) {
    std::printf("RunZtkRegressionTest needs a work folder\n");
    return 1;
  }
  return TestExit(RunZtkRegressionTest(argv[2]));
}

int ArchiveEnds(int, char** argv) { return TestExit(DumpArchiveEnds(argv[2])); }

// TestDateConversion gives 0 when the date came back unchanged.
int DateConversion(int, char**) { return TestDateConversion() == 0 ? 0 : 1; }

// A size right-aligned in 13 characters.
struct Size13 {
  char text[32];
  explicit Size13(uint64_t value) {
    // On a failed conversion the text becomes "?", so the printed field never holds unset bytes.
    if (!ConvertNum64ToUnformattedStrAnsi(value, text, sizeof text, 13)) std::snprintf(text, sizeof text, "?");
  }
};

// The exit code is the header query's own result; the names, sizes, checksums and single-patch
// move counts it fills are printed below.
int DisplayKswInfo(int, char** argv) {
  char baseName[512] = {}, targetName[512] = {}, text[255] = {};
  uint64_t baseSize = 0, targetSize = 0, inPlace = 0, moved = 0;
  uint32_t baseCrc = 0, baseHasCrc = 0, targetCrc = 0, targetHasCrc = 0, single = 0;
  const int ret = GetKswMonoPatchInfoEx3(
      argv[2], nullptr, baseName, int(sizeof baseName), &baseSize, nullptr, &baseCrc, &baseHasCrc, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, targetName, int(sizeof targetName), &targetSize, nullptr, &targetCrc,
      &targetHasCrc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &inPlace, &moved, &single, 0, 0,
      text, int(sizeof text), nullptr, nullptr, nullptr, 0);
  // errinfo and err_moment are always printed as zero, because this query hands back neither.
  std::printf("ret = %d , errinfo=%d, err_moment=%x errmsg='%s'\n", ret, 0, 0u, text);
  // A side is printed only when its name came back non-empty, and its CRC only when the matching
  // has-CRC flag is set.
  if (baseName[0]) {
    std::printf("Base : '%s' size=%s", baseName, Size13(baseSize).text);
    if (baseHasCrc) std::printf(" crc32=0x%08x", baseCrc);
    std::printf("\n");
  }
  if (targetName[0]) {
    std::printf("Target : '%s' size=%s", targetName, Size13(targetSize).text);
    if (targetHasCrc) std::printf(" crc32=0x%08x", targetCrc);
    std::printf("\n");
  }
  if (single) {
    // Inserted bytes are what the target holds beyond in-place and moved bytes, clamped at zero:
    // target 1000, in-place 600, moved 300 gives 100; in-place 700 and moved 400 gives 0.
    const uint64_t inserted = targetSize >= inPlace + moved ? targetSize - inPlace - moved : 0;
    std::printf("DeplInPlace=%s, DeplOutPlace=%s, Insert=%s for total %s\n", Size13(inPlace).text, Size13(moved).text,
                Size13(inserted).text, Size13(targetSize).text);
  }
  return ret;
}

// Mode comes from the table: 1 for ApplyMonofilePatch, 2 for the in-place form and 3 for the
// in-place form without checksum; argv[2], argv[3] and argv[4] go to the engine as given, and its
// result is the exit code.
template <uint32_t Mode>
int ApplyMonofile(int, char** argv) {
  int moment = 0, number = 0;
  char text[255] = {};
  const int ret = ApplyMultiFilePatchEx3(argv[2], 0, argv[3], argv[4], 1, &moment, &number, text, int(sizeof text),
                                         Mode, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, nullptr, 0, 0);
  // The moment is printed in hexadecimal, the error number in decimal.
  std::printf("ret = %d , errinfo=%d, err_moment=%x errmsg='%s'\n", ret, number, uint32_t(moment), text);
  return ret;
}

int BuildKswPatch(int argc, char** argv) {
  char text[1024] = {};
  // The optional fifth argument goes as -1 when absent; a non-zero result is printed with its text
  // and returned as the exit code.
  const int ret = BuildPatchFromTwoFileEx3(argv[2], argv[3], argv[4], text, sizeof text, NumberAt(argc, argv, 5, -1),
                                           -1, -1, 0);
  if (ret != 0) std::printf("Error %d : %s\n", ret, text);
  return ret;
}

// The moved and in-place bytes of a patch, when it is a single patch.
void PrintPatchMoves(const char* patch, const char* which) {
  uint64_t inPlace = 0, moved = 0;
  uint32_t single = 0;
  // Nothing is printed when the query does not return 1 or when the patch is not a single patch.
  if (GetKswMonoPatchInfoEx3(patch, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &inPlace, &moved, &single,
                             0, 0, nullptr, 0, nullptr, nullptr, nullptr, 0) != 1 ||
      !single)
    return;
  // Each count is cut to its low 32 bits and printed as a signed int.
  std::printf("%s : insert in place : %d, outplace : %d (total %d)\n", which, int32_t(uint32_t(inPlace)),
              int32_t(uint32_t(moved)), int32_t(uint32_t(inPlace + moved)));
}

// The reverse of the test verbs: 1 when the recompression worked.
int RecompressPatchVerb(int argc, char** argv) {
  char text[1024] = {};
  // RecompressPatch reports success as 0, so this verb inverts it: it prints and returns 0 on
  // failure, and returns 1 only after success.
  const int ret = RecompressPatch(argv[2], argv[3], text, int(sizeof text), NumberAt(argc, argv, 4, -1), -1, -1, 0);
  if (ret != 0) {
    std::printf("Error %d : %s\n", ret, text);
    return 0;
  }
  // The move counts are printed for the input patch, then for the recompressed one.
  PrintPatchMoves(argv[2], "old");
  PrintPatchMoves(argv[3], "new");
  return 1;
}

// The template arguments come from the table: <1,1> for the plain name, <0,1> for BufOld, <1,0>
// for NoVirtualAlloc and <0,0> for BufOldNoVirtualAlloc.
template <int Unbuffered, int VirtualMemory>
int PatchFileNoMapNew(int argc, char** argv) {
  return TestExit(DoTestPatchFileNoMapNew(argv[2], argv[3], NumberAt(argc, argv, 4, -1), Unbuffered, VirtualMemory));
}

int CompressThenUncompress(int, char** argv) {
  return TestExit(DoTestCompressThenUncompressMemory(argv[2], std::atoi(argv[3])));
}

int CompressThenUncompressMany(int argc, char** argv) {
  std::vector<int> ratios;
  // Every argument from argv[3] on is one ratio; the table's minimum of 4 ensures at least one.
  for (int i = 3; i < argc; ++i) ratios.push_back(std::atoi(argv[i]));
  return TestExit(DoTestCompressThenUncompressMemory(argv[2], int(ratios.size()), ratios.data()));
}

// The optional third number defaults to -1, as in the two RamDif verbs below.
int PatchFile(int argc, char** argv) { return TestExit(DoTestPatchFile(argv[2], argv[3], NumberAt(argc, argv, 4, -1))); }

int PatchFileRamDif(int argc, char** argv) {
  return TestExit(DoTestPatchFileRamDif(argv[2], argv[3], NumberAt(argc, argv, 4, -1)));
}

int PatchFileRamDif3(int argc, char** argv) {
  return TestExit(DoTestPatchFileRamDif3(argv[2], argv[3], argv[4], NumberAt(argc, argv, 5, -1)));
}

// names holds one verb's aliases; minimumArgc counts argv[0] and the verb itself, so 5 means three
// further arguments.
struct Verb {
  std::initializer_list<const char*> names;
  int minimumArgc;
  int (*run)(int argc, char** argv);
};

// In the order they are tried.
const Verb kVerbs[] = {
    {{"/testapplymem"}, 5, TestApplyMem},
    {{"/compressraw"}, 4, CompressRaw},
    {{"/uncompressraw"}, 4, UncompressRaw},
    {{"/uncompressrawtest"}, 3, UncompressRawTest},
    {{"DoTestIdentical"}, 2, TestIdentical},
    {{"DisplayKswInfo"}, 3, DisplayKswInfo},
    {{"ApplyMonofilePatch"}, 5, ApplyMonofile<1>},
    {{"ApplyMonofilePatchInPlace"}, 5, ApplyMonofile<2>},
    {{"ApplyMonofilePatchInPlaceNoChecksum"}, 5, ApplyMonofile<3>},
    {{"DoTestBuildHelper", "BuildKswPatch"}, 5, BuildKswPatch},
    {{"DoTestRemix"}, 2, TestRemix},
    {{"DoRecompressPatch", "DRP"}, 4, RecompressPatchVerb},
    {{"DoTestPatchFileNoMapNewBufOld", "DTPFNMNBO"}, 4, PatchFileNoMapNew<0, 1>},
    {{"DoTestCompressThenUncompressMemory"}, 4, CompressThenUncompress},
    {{"DoTestsCompressThenUncompressMemory"}, 4, CompressThenUncompressMany},
    {{"DoTestPatchFileNoMapNew", "DTPFNMN"}, 4, PatchFileNoMapNew<1, 1>},
    {{"DoTestPatchFileNoMapNewBufOldNoVirtualAlloc", "DTPFNMNBONVA"}, 4, PatchFileNoMapNew<0, 0>},
    {{"DoTestPatchFileNoMapNewNoVirtualAlloc", "DTPFNMNNVA"}, 4, PatchFileNoMapNew<1, 0>},
    {{"DoTestPatchFile"}, 4, PatchFile},
    {{"DoTestPatchFileRamDif"}, 4, PatchFileRamDif},
    {{"DoTestPatchFileRamDif3"}, 5, PatchFileRamDif3},
    {{"RunZtkRegressionTest"}, 2, ZtkRegression},
    {{"DumpArchiveEnds"}, 3, ArchiveEnds},
    {{"TestDateConversion"}, 2, DateConversion},
};

}  // namespace

bool RunDeveloperVerb(int argc, char** argv, int* exitCode) {
  // A line holding only the program name never names a verb.
  if (argc < 2) return false;
  for (const Verb& verb : kVerbs) {
    // A short line skips the entry instead of failing, so it can fall through to later entries or,
    // with no match, to ordinary command processing.
    if (argc < verb.minimumArgc) continue;
    for (const char* name : verb.names) {
      if (ksw::plat::CompareAnsi(argv[1], name, true) != 0) continue;
      *exitCode = verb.run(argc, argv);
      // Flushing makes the verb's printed output appear before control returns to the caller.
      std::fflush(stdout);
      return true;
    }
  }
  return false;
}

}  // namespace kescon
