// Feeds arbitrary bytes as a patch into the patch-to-RamDif stage over a small reference (held in
// memory, or as the reference of an earlier in-memory version), then expands and re-encodes
// whatever RamDif comes out and checks that every road gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "core/patch/patch_reader.h"
#include "core/patch/patch_reencoder.h"
#include "core/patch/patch_to_ramdif.h"
#include "core/patch/ramdif_expander.h"

namespace {

constexpr size_t kReferenceSize = 4096;
constexpr uint64_t kMaxExpanded = 8u << 20;

const std::vector<uint8_t>& Reference() {
  static const std::vector<uint8_t> ref = [] {
    std::vector<uint8_t> r(kReferenceSize);
    uint32_t x = 12345;
    for (auto& b : r) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    return r;
  }();
  return ref;
}

// An earlier version against the reference: literals and copies from other places.
RamDif* SourceVersion() {
  RamDif* r = CreateRamDif(3000);
  static const uint8_t lit[40] = "an earlier version holds literal bytes";
  if (!r || AppendRamDifCopy(r, 100, 1000) || AppendRamDifLiteral(r, lit, sizeof lit) ||
      AppendRamDifCopy(r, 1140, 900) || AppendRamDifCopy(r, 0, 1060) || ksw::FinaliseRamDif(r)) {
    FreeRamDif(r);
    return nullptr;
  }
  return r;
}

std::vector<uint8_t> ExpandAll(RamDif* r, int* result) {
  const std::vector<uint8_t>& ref = Reference();
  DifReference dref{ref.data(), ref.size()};
  ApplyDifContext out{};
  out.reference_count = 1;
  out.references = &dref;
  out.checksum = 1;
  std::vector<uint8_t> bytes;
  if ((*result = OpenRamDifBufferExpander(r, &out)) != 0) return bytes;
  uint8_t window[1000];
  do {
    out.next_out = window;
    out.avail_out = sizeof window;
    *result = ExpandRamDifToBuffer(&out);
    bytes.insert(bytes.end(), window, window + (sizeof window - out.avail_out));
  } while (*result == 0);
  CloseRamDifExpander(&out, nullptr);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* patch = data + 1;
  const size_t patchSize = size - 1;
  const bool inMemory = (mode & 1) != 0;
  const size_t piece = size_t(1) << ((mode >> 1) & 7);  // 1 to 128 bytes at a time

  const std::vector<uint8_t>& ref = Reference();
  DifReference dref{ref.data(), ref.size()};
  RamDif* source = inMemory ? nullptr : SourceVersion();
  if (!inMemory && !source) return 0;

  PatchStageInput in{};
  if (OpenPatchToRamDif(&in, patchSize, inMemory ? &dref : nullptr, source) != 0) abort();
  int rc = 0;
  for (size_t fed = 0; fed < patchSize && rc == 0;) {
    in.next_in = patch + fed;
    in.avail_in = uint32_t(patchSize - fed < piece ? patchSize - fed : piece);
    fed += in.avail_in;
    while (in.avail_in > 0 && rc == 0) rc = PumpPatchStage(&in);
  }
  if (rc > 0) abort();  // the RamDif sink never reports the end itself
  RamDif* result = nullptr;
  const int closed = ClosePatchToRamDif(&in, &result, nullptr);
  if ((closed == 0) != (result != nullptr)) abort();
  if (rc < 0 && result) abort();  // a failed pump never hands out a version

  if (result && result->total <= kMaxExpanded) {
    int expandResult;
    const std::vector<uint8_t> expanded = ExpandAll(result, &expandResult);
    // Copies were checked against the reference or the earlier version: expansion cannot fail.
    if (expandResult != 1 || expanded.size() != result->total) abort();

    if (inMemory) {  // only same-position copies and literals: expands in place too
      std::vector<uint8_t> buffer(ref);
      buffer.resize(expanded.size());
      ApplyDifContext out{};
      if (OpenRamDifInPlaceExpander(result, &out) != 0) abort();
      out.next_out = buffer.data();
      out.avail_out = uint32_t(buffer.size());
      uint32_t wrote;
      if (ExpandRamDifInPlace(&out, &wrote) != 1) abort();
      CloseRamDifExpander(&out, nullptr);
      if (buffer != expanded) abort();
    }

    // Written again as a patch, the version applies with the patch reader.
    MakeDifContext w{};
    if (OpenRamDifPatchWriter(&w, result->total, result, 9, 1) != 0) abort();
    std::vector<uint8_t> again;
    uint8_t window[4096];
    int wr;
    do {
      w.next_out = window;
      w.avail_out = sizeof window;
      wr = PumpPatchReencoder(&w);
      again.insert(again.end(), window, window + (sizeof window - w.avail_out));
    } while (wr == 0);
    if (wr != 1 || CloseRamDifPatchWriter(&w, nullptr) != 0) abort();
    ApplyDifContext a{};
    if (ApplyDifInit(&a) != 0) abort();
    a.reference_count = 1;
    a.references = &dref;
    a.next_in = again.data();
    a.avail_in = uint32_t(again.size());
    std::vector<uint8_t> applied(expanded.size() + 1);
    a.next_out = applied.data();
    a.avail_out = uint32_t(applied.size());
    const int ar = DoApplyDifWork(&a);
    CloseApplyDif(&a, nullptr);
    if (ar != 1 || a.total_out != expanded.size() || !std::equal(expanded.begin(), expanded.end(), applied.begin()))
      abort();
  }
  FreeRamDif(result);
  FreeRamDif(source);
  return 0;
}
