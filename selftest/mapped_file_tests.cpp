/*
 * Runs stress passes over whole-file mappings and chains one Adler-32 through every pass.
 * TestRandomReadMapped only reads a mapping of the file. TestRandomWriteMapped first copies the
 * file, then maps the copy writable at nine tenths of its size and changes bytes as it goes. Both
 * share RunPasses, which is the only place that draws ranges and sums them.
 */
#include "selftest/mapped_file_tests.h"

#include <cinttypes>
#include <cstdio>

#include "core/base/error_info.h"
#include "core/container/file_records.h"
#include "core/io/file_operations.h"
#include "core/io/full_content_buffer.h"
#include "selftest/random_below.h"
#include "selftest/self_test_support.h"

using ksw::selftest::WidenName;

namespace {

constexpr int kPasses = 1000;
constexpr uint64_t kLongestRange = 131072;

// The passes over data[0, length) (length >= 2); with `change`, every third pass also flips the low
// bits of a random stretch.
uint32_t RunPasses(uint8_t* data, uint64_t length, bool change) {
  uint32_t adler = 0;
  uint64_t next = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    uint64_t start = next;
    // About half the passes jump to a random start, and the rest go on where the last range ended.
    // A jump is forced once the previous range has reached the last byte, so a start always leaves
    // at least one byte to read.
    if (RandomBelow(10) < 5 || start + 1 >= length) start = RandomBelow(length - 1);
    // The range is 1 to kLongestRange bytes long and is cut at the end of the data.
    const uint64_t n = std::min<uint64_t>(RandomBelow(kLongestRange) + 1, length - start);
    if (change && pass % 3 == 0) {
      const uint64_t e = RandomBelow(length);
      const uint64_t f = RandomBelow(length - e);
      for (uint64_t i = e; i < f; ++i) data[i] ^= 0x0F;
    }
    // ZtkAdler32 takes a 32-bit length, so a range is fed in pieces of at most 2^30 bytes. The
    // running value carries from pass to pass, so the printed checksum covers all 1000 passes.
    for (uint64_t done = 0; done < n;) {
      const uint32_t piece = uint32_t(std::min<uint64_t>(n - done, 1u << 30));
      adler = ZtkAdler32(adler, data + start + done, piece);
      done += piece;
    }
    next = start + n;
  }
  return adler;
}

}  // namespace

int TestRandomReadMapped(const char* path, uint32_t* adler) {
  ksw::selftest::WholeFile file;
  if (!file.Open(WidenName(path).c_str())) {
    std::printf("cannot map %s\n", path);
    return 0;
  }
  if (file.size() < 2) {
    std::printf("File %s is too short (%" PRIu64 " bytes)\n", path, file.size());
    return 0;
  }
  // The const_cast is needed only for the signature: with change false, RunPasses never writes to
  // the data.
  const uint32_t sum = RunPasses(const_cast<uint8_t*>(file.data()), file.size(), false);
  std::printf("File %s size %" PRIu64 " adler32_work=%08x\n", path, file.size(), sum);
  if (adler) *adler = sum;
  return 1;
}

int TestRandomWriteMapped(const char* path, const char* workPath, uint32_t* adler) {
  const std::u16string work = WidenName(workPath);
  FileFullContentBuffer* handle = nullptr;
  FileFullContentView view{nullptr, 0};
  uint64_t size = 0, length = 0;
  uint32_t sum = 0;
  int result = 0;
  if (ManualCopyFile(WidenName(path).c_str(), work.c_str(), 0, 0, nullptr) == 1) {
    ksw::selftest::WholeFile original;
    if (original.Open(WidenName(path).c_str())) size = original.size();
    // A 1000-byte file gives length 900. If the original cannot be opened, size stays 0 and the
    // size >= 2 test below rejects it.
    length = size - size / 10;
    ErrorInfoBlock* err = nullptr;
    if (size >= 2 &&
        GetFileFullContentBuffer(work.c_str(), kContentWritable | kContentSetSize | kContentFlushOnClose, length,
                                 &handle, &view, &err) == 1 &&
        view.data) {
      sum = RunPasses(static_cast<uint8_t*>(view.data), length, true);
      result = 1;
    }
    if (err) FreeErrorInfoBlock(err);
    // The close runs whenever a handle was returned. A failing close fails the test even after the
    // passes went through.
    if (handle && CloseFileFullContentBufferEx(handle, 1, nullptr) != 1) result = 0;
  }
  // Any failure reports checksum 0, both in the printed line and in *adler.
  if (!result) sum = 0;
  std::printf("Write: File %s size %" PRIu64 "=%" PRIu64 ", adler32_work=%08x\n", path, size, length, sum);
  if (adler) *adler = sum;
  return result;
}
