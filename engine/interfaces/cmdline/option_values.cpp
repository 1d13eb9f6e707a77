/*
 * Turns option value strings into checked numbers or engine settings. Each reader either stores or
 * applies the value and returns true, or prints the refusal through Refuse and returns false with
 * nothing stored. ParseCount is the shared digit parser, and the four numeric options share one
 * table of option names, range texts and range tests.
 */
#include "interfaces/cmdline/option_values.h"

#include "core/io/temp_files.h"
#include "core/io/virtual_files.h"
#include "core/patch/match_finder.h"
#include "core/patch/patch_writer.h"
#include "core/platform/platform.h"
#include "interfaces/cmdline/command_options.h"
#include "interfaces/cmdline/console_text.h"

namespace ksw::cli {

namespace {

constexpr uint32_t kMinBlockSize = 8;
constexpr uint32_t kMaxHashBits = 31;
constexpr uint32_t kMaxIndexSegments = 15;

// Returns false so that a reader can refuse and return in one statement; the output reads like
// "invalid -blocksize 7: a power of 2 from 8 to 8192".
bool Refuse(const char* option, const std::u16string& value, const char* range) {
  Print("invalid -%s ", option);
  PrintWide(value);
  Print(": %s\n", range);
  return false;
}

bool PowerOfTwo(uint32_t n) { return n && (n & (n - 1)) == 0; }

struct NumberRange {
  const char* name;
  const char* text;
  bool (*fits)(uint32_t);
};

// Indexed by the NumberOption value, so the entries must keep the enum's order. For nbhashbits,
// 788 passes as 20 hash bits plus 256 times 3 segments.
constexpr NumberRange kRanges[] = {
    {"blocksize", "a power of 2 from 8 to 8192",
     [](uint32_t n) { return PowerOfTwo(n) && n >= kMinBlockSize && n <= patch::kMaxBlockSize; }},
    {"minalign", "a number from 1 to 8192", [](uint32_t n) { return n >= 1 && n <= patch::kMaxBlockSize; }},
    // The low byte counts hash bits; 256 times a count of index segments may be added.
    {"nbhashbits", "hash bits from 1 to 31, plus 256 times 1 to 15 index segments",
     [](uint32_t n) { return (n & 0xFF) >= 1 && (n & 0xFF) <= kMaxHashBits && (n >> 8) <= kMaxIndexSegments; }},
    {"sizestreamkb", "a number of KiB from 1 to 65536",
     [](uint32_t n) { return n >= 1 && n <= uint32_t(patch::kMaxStreamKb); }},
};

}  // namespace

bool ParseCount(const std::u16string& value, uint32_t* n) {
  // Ten digits keep the value below 10^10, so the 64-bit sum cannot overflow. "4294967296" passes
  // this test and is then refused by the UINT32_MAX check.
  if (value.empty() || value.size() > 10) return false;
  uint64_t v = 0;
  for (char16_t c : value) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + uint64_t(c - u'0');
  }
  if (v > UINT32_MAX) return false;
  *n = uint32_t(v);
  return true;
}

bool ReadNumberOption(NumberOption option, const std::u16string& value, int32_t* number) {
  const NumberRange& r = kRanges[int(option)];
  uint32_t n = 0;
  // A parse failure and an out-of-range number both print the option's range text.
  if (!ParseCount(value, &n) || !r.fits(n)) return Refuse(r.name, value, r.text);
  *number = int32_t(n);
  return true;
}

bool ReadCompressRatio(const std::u16string& value, int32_t* ratio) {
  int32_t taken = 0;
  if (const char* problem = CompressRatioProblem(value, &taken)) return Refuse("compressratio", value, problem);
  *ratio = taken;
  return true;
}

bool UseTempFolder(const std::u16string& folder) {
  if (folder.empty()) return true;
  const uint32_t attributes = plat::FileAttributes(folder.c_str());
  if (attributes == plat::kAttrInvalid || !(attributes & plat::kAttrDirectory))
    return Refuse("tmpdir", folder, "not an existing folder");
  if (!SetTempDirectory(folder.c_str())) return Refuse("tmpdir", folder, "the folder's name is too long");
  return true;
}

bool UseMemoryBudget(const std::u16string& value) {
  uint32_t kb = 0;
  if (!ParseCount(value, &kb)) return Refuse("memtmpsize", value, "a number of KB from 0 to 4294967295");
  SetVirtualFileNameMaximumMemory(1, kb);
  return true;
}

}  // namespace ksw::cli
