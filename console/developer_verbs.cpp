#include "developer_verbs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/platform/platform.h"
#include "selftest/archive_tests.h"
#include "selftest/codec_tests.h"
#include "selftest/patch_roundtrip.h"
#include "selftest/ramdif_tests.h"

namespace kescon {

namespace {

// What a self-test's 1 (good) or 0 (bad) becomes as the exit code.
int TestExit(int result) { return result ? 0 : 1; }

// argv[i] as a number when the line reaches it, else `otherwise`.
int NumberAt(int argc, char** argv, int i, int otherwise) { return argc > i ? std::atoi(argv[i]) : otherwise; }

// The exit code is the apply result itself: 1 when the patch applied.
int TestApplyMem(int, char** argv) { return DoTestApplyMem(argv[2], argv[3], argv[4]); }

int CompressRaw(int argc, char** argv) {
  const int ratio = NumberAt(argc, argv, 4, 0);
  const int methodByte = NumberAt(argc, argv, 5, 0);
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
  std::FILE* verdict = std::strcmp(argv[3], "stdout") == 0 ? stderr : stdout;
  std::fputs(r ? "uncompress success\n" : "uncompress fail\n", verdict);
  return TestExit(r);
}

int UncompressRawTest(int argc, char** argv) {
  const int r = DoUncompressRawTest(argv[2], NumberAt(argc, argv, 3, 1));
  std::printf(r ? "uncompress test success\n" : "uncompress test fail\n");
  return TestExit(r);
}

int TestIdentical(int argc, char** argv) { return DoTestIdentical(argc - 2, argv + 2); }

int TestRemix(int argc, char** argv) {
  const int mode = NumberAt(argc, argv, 2, 0);
  const char* source = argc > 3 ? argv[3] : nullptr;
  const char* target = argc > 4 ? argv[4] : nullptr;
  const int count = argc > 5 ? argc - 5 : 0;
  if (count > kRemixMaxVersions) {
    std::printf("at most %d version numbers\n", kRemixMaxVersions);
    return 1;
  }
  int versions[kRemixMaxVersions];
  for (int i = 0; i < count; ++i) versions[i] = std::atoi(argv[5 + i]);
  return TestExit(DoTestRemix(mode, source, target, uint32_t(count), versions));
}

template <int Unbuffered, int VirtualMemory>
int PatchFileNoMapNew(int argc, char** argv) {
  return TestExit(DoTestPatchFileNoMapNew(argv[2], argv[3], NumberAt(argc, argv, 4, -1), Unbuffered, VirtualMemory));
}

int CompressThenUncompress(int, char** argv) {
  return TestExit(DoTestCompressThenUncompressMemory(argv[2], std::atoi(argv[3])));
}

int CompressThenUncompressMany(int argc, char** argv) {
  const int count = argc - 3;
  int* ratios = new int[size_t(count)];
  for (int i = 0; i < count; ++i) ratios[i] = std::atoi(argv[3 + i]);
  const int r = DoTestCompressThenUncompressMemory(argv[2], count, ratios);
  delete[] ratios;
  return TestExit(r);
}

int PatchFile(int argc, char** argv) { return TestExit(DoTestPatchFile(argv[2], argv[3], NumberAt(argc, argv, 4, -1))); }

int PatchFileRamDif(int argc, char** argv) {
  return TestExit(DoTestPatchFileRamDif(argv[2], argv[3], NumberAt(argc, argv, 4, -1)));
}

int PatchFileRamDif3(int argc, char** argv) {
  return TestExit(DoTestPatchFileRamDif3(argv[2], argv[3], argv[4], NumberAt(argc, argv, 5, -1)));
}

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
    {{"DoTestRemix"}, 2, TestRemix},
    {{"DoTestPatchFileNoMapNewBufOld", "DTPFNMNBO"}, 4, PatchFileNoMapNew<0, 1>},
    {{"DoTestCompressThenUncompressMemory"}, 4, CompressThenUncompress},
    {{"DoTestsCompressThenUncompressMemory"}, 4, CompressThenUncompressMany},
    {{"DoTestPatchFileNoMapNew", "DTPFNMN"}, 4, PatchFileNoMapNew<1, 1>},
    {{"DoTestPatchFileNoMapNewBufOldNoVirtualAlloc", "DTPFNMNBONVA"}, 4, PatchFileNoMapNew<0, 0>},
    {{"DoTestPatchFileNoMapNewNoVirtualAlloc", "DTPFNMNNVA"}, 4, PatchFileNoMapNew<1, 0>},
    {{"DoTestPatchFile"}, 4, PatchFile},
    {{"DoTestPatchFileRamDif"}, 4, PatchFileRamDif},
    {{"DoTestPatchFileRamDif3"}, 5, PatchFileRamDif3},
};

}  // namespace

bool RunDeveloperVerb(int argc, char** argv, int* exitCode) {
  if (argc < 2) return false;
  for (const Verb& verb : kVerbs) {
    if (argc < verb.minimumArgc) continue;
    for (const char* name : verb.names) {
      if (ksw::plat::CompareAnsi(argv[1], name, true) != 0) continue;
      *exitCode = verb.run(argc, argv);
      std::fflush(stdout);
      return true;
    }
  }
  return false;
}

}  // namespace kescon
