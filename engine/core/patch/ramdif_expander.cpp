/*
 * Turns a finished RamDif back into its target bytes through the output window of an
 * ApplyDifContext. In buffer mode, copies are read from the first reference buffer; in place,
 * copied bytes are left where they already lie. Open stores an Expander in output->state. Each
 * Expand call fetches runs from ReadRamDifRun and drains them into the window, keeping any
 * unfinished run for the next call. The order is Open, then Expand until it returns 1, then Close,
 * which frees the state and hands back the running Adler-32.
 */
#include "core/patch/ramdif_expander.h"

#include <algorithm>
#include <cstring>

#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/patch/patch_stream.h"

namespace {

constexpr int kFailed = -101;
constexpr uint32_t kExpanderMagic = 0x52444558;  // tells an expander from a patch reader's state

// Progress kept between Expand calls, so that a run cut short by a full window resumes at the next
// call.
struct Expander {
  uint32_t magic;
  uint32_t inPlace;
  RamDif* ramdif;
  uint64_t position;        // target position of the next byte
  uint64_t copyLeft;        // rest of the current copy run
  uint64_t copySource;
  uint64_t literalLeft;     // rest of the current literal run
  const uint8_t* literal;
  uint32_t adler;
  uint32_t ended;
};

// Gives the expander only when the state pointer holds one with the magic value, nullptr
// otherwise.
Expander* Attached(ApplyDifContext* output) {
  if (!output || !output->state) return nullptr;
  Expander* e = reinterpret_cast<Expander*>(output->state);
  return e->magic == kExpanderMagic ? e : nullptr;
}

int Open(RamDif* ramdif, ApplyDifContext* output, bool inPlace) {
  if (!ramdif || !output || ramdif->writable) return kFailed;
  if (!inPlace && (output->reference_count == 0 || !output->references)) return kFailed;
  Expander* e = ksw::HeapAlloc<Expander>(1);
  if (!e) return kFailed;
  *e = Expander{kExpanderMagic, inPlace ? 1u : 0u, ramdif, 0, 0, 0, 0, nullptr, 1, 0};
  output->state = reinterpret_cast<ApplyDifState*>(e);
  return 0;
}

// Produces into the window. `wrote` counts bytes written (literals, and copies to a buffer).
int Expand(ApplyDifContext* output, uint32_t* wrote) {
  Expander* e = Attached(output);
  // Only the in-place form passes a counter, so a counter given to a buffer expander, or missing
  // for an in-place one, is refused.
  if (!e || e->inPlace != (wrote != nullptr)) return kFailed;
  if (wrote) *wrote = 0;
  const bool checksum = output->checksum != 0;
  const uint8_t* refData = nullptr;
  uint64_t refSize = 0;
  if (!e->inPlace) {
    refData = output->references[0].data;
    refSize = output->references[0].size;
  }
  while (!e->ended) {
    if (e->copyLeft == 0 && e->literalLeft == 0) {
      if (e->position == e->ramdif->total) {
        e->ended = 1;
        break;
      }
      if (output->avail_out == 0) return 0;
      uint32_t isLiteral;
      uint64_t length, source;
      const uint8_t* bytes;
      // Both limits are the free window, so for example with avail_out 100 a copy of 300 bytes
      // comes back as at most 100.
      const int rc = ReadRamDifRun(e->ramdif, e->position, output->avail_out, output->avail_out, &isLiteral, &length,
                                   &source, &bytes);
      if (rc < 0 || length == 0) return kFailed;
      if (isLiteral) {
        e->literalLeft = length;
        e->literal = bytes;
      } else {
        // In place, a copy can only keep bytes at their own position; in a buffer, its whole
        // source range must lie inside the reference.
        if (e->inPlace ? source != e->position : !ksw::RangeWithin(source, length, refSize)) return kFailed;
        e->copyLeft = length;
        e->copySource = source;
      }
    }
    // A run left over from the previous call continues here; with the window full, it stays
    // pending and 0 is returned.
    if (output->avail_out == 0) return 0;
    uint8_t* out = output->next_out;
    uint32_t n;
    if (e->literalLeft) {
      n = uint32_t(std::min<uint64_t>(e->literalLeft, output->avail_out));
      std::memcpy(out, e->literal, n);
      e->literal += n;
      e->literalLeft -= n;
      if (wrote) *wrote += n;
    } else {
      n = uint32_t(std::min<uint64_t>(e->copyLeft, output->avail_out));
      if (!e->inPlace) std::memcpy(out, refData + e->copySource, n);  // in place the bytes are already there
      e->copySource += n;
      e->copyLeft -= n;
    }
    // The checksum reads the window itself, which in place already holds the copied bytes.
    if (checksum) e->adler = ksw::patch::Adler32(e->adler, out, n);
    e->position += n;
    output->next_out += n;
    output->avail_out -= n;
    output->total_out += n;
  }
  return 1;
}

}  // namespace

int OpenRamDifBufferExpander(RamDif* ramdif, ApplyDifContext* output) { return Open(ramdif, output, false); }

int OpenRamDifInPlaceExpander(RamDif* ramdif, ApplyDifContext* output) { return Open(ramdif, output, true); }

int ExpandRamDifToBuffer(ApplyDifContext* output) { return Expand(output, nullptr); }

int ExpandRamDifInPlace(ApplyDifContext* output, uint32_t* wroteLiterals) {
  uint32_t wrote = 0;
  const int rc = Expand(output, &wrote);
  // The count is reduced to a flag: 1 when this call wrote any literal byte.
  if (wroteLiterals) *wroteLiterals = wrote ? 1 : 0;
  return rc;
}

int CloseRamDifExpander(ApplyDifContext* output, uint32_t* adler) {
  Expander* e = Attached(output);
  if (!e) return kFailed;
  const uint32_t value = e->adler;
  const bool checksum = output->checksum != 0;
  e->magic = 0;
  ZtkFree(e);
  output->state = nullptr;
  if (adler) {
    // The expander is already freed here, so this failure still ends it.
    if (!checksum) return kFailed;
    *adler = value;
  }
  return 0;
}
