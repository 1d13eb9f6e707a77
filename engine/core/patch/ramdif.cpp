#include "core/patch/ramdif.h"

#include <algorithm>
#include <cstring>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"

namespace {

using ksw::kRamDifSegmentSpan;

constexpr uint32_t kGrowthStep = 4096;

// Fewest little-endian bytes that hold v (1 for 0).
uint32_t ByteWidth(uint64_t v) {
  uint32_t n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

void PutNumber(uint8_t* out, uint64_t v, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) out[i] = uint8_t(v >> (8 * i));
}

uint64_t GetNumber(const uint8_t* in, uint32_t width) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v |= uint64_t(in[i]) << (8 * i);
  return v;
}

// One decoded operation of a segment.
struct Op {
  bool literal;
  uint32_t length;
  uint64_t source;      // copies
  uint32_t dataOffset;  // literals: offset of the first byte
  uint32_t next;        // offset of the following operation
};

// Decodes the operation at `offset`; false when it is malformed or runs past the used bytes.
bool DecodeOp(const RamDifSegment& s, uint32_t offset, Op* op) {
  if (offset >= s.used) return false;
  const uint8_t* p = s.bytes + offset;
  const uint32_t left = s.used - offset;
  const uint8_t first = p[0];
  uint64_t length;
  uint32_t header;
  if (first & 1) {
    if (first & 0x80) return false;
    const uint32_t lw = ((first >> 1) & 7) + 1;
    const uint32_t sw = ((first >> 4) & 7) + 1;
    header = 1 + lw + sw;
    if (lw > 4 || header > left) return false;
    length = GetNumber(p + 1, lw);
    op->literal = false;
    op->source = GetNumber(p + 1 + lw, sw);
    op->dataOffset = 0;
    op->next = offset + header;
  } else if ((first & 3) == 0) {
    header = 1;
    length = (first >> 2) + 1u;
  } else if ((first & 3) == 2) {
    if (first & 0xE0) return false;
    const uint32_t lw = ((first >> 2) & 7) + 1;
    header = 1 + lw;
    if (lw > 4 || header > left) return false;
    length = GetNumber(p + 1, lw);
  } else {
    return false;
  }
  if (length == 0 || length > kRamDifSegmentSpan) return false;
  op->length = uint32_t(length);
  if (!(first & 1)) {
    if (length > left - header) return false;
    op->literal = true;
    op->source = 0;
    op->dataOffset = offset + header;
    op->next = offset + header + op->length;
  }
  return true;
}

void FreeSegment(RamDifSegment& s) {
  ZtkFree(s.bytes);
  ZtkFree(s.indexPositions);
  ZtkFree(s.indexOffsets);
  s = RamDifSegment{};
}

// Records, for a complete segment with more than 3 operations, up to 2a - 1 (target offset, byte
// offset) pairs spread evenly over its operations, a being the smallest power of two with 8a > count.
// The segment's first operation is never recorded: a search that finds no entry starts at offset 0.
int BuildSegmentIndex(RamDifSegment& s) {
  ZtkFree(s.indexPositions);
  ZtkFree(s.indexOffsets);
  s.indexPositions = s.indexOffsets = nullptr;
  s.indexCount = s.indexHalf = 0;
  const uint32_t count = s.opCount;
  if (count <= 3) return 0;
  uint32_t a = 1;
  while (uint64_t(8) * a <= count) a <<= 1;
  const uint32_t room = 2 * a;
  if (room <= 3) return 0;
  ksw::HeapPtr<uint32_t> positions(ksw::HeapAlloc<uint32_t>(room));
  ksw::HeapPtr<uint32_t> offsets(ksw::HeapAlloc<uint32_t>(room));
  if (!positions || !offsets) return kRamDifError;
  uint32_t n = 0, offset = 0, position = 0;
  uint64_t previous = 0;
  for (uint32_t e = 0; e < count; ++e) {
    const uint64_t f = uint64_t(e) * room / count;
    if (f != previous) {
      if (n >= room) return kRamDifError;
      positions.get()[n] = position;
      offsets.get()[n] = offset;
      ++n;
      previous = f;
    }
    Op op;
    if (!DecodeOp(s, offset, &op)) return kRamDifError;
    position += op.length;
    offset = op.next;
  }
  s.indexPositions = positions.release();
  s.indexOffsets = offsets.release();
  s.indexCount = n;
  s.indexHalf = a;
  return 0;
}

// Gives back the slack of a segment that will not grow any more: a segment of long copies then
// costs a few bytes instead of a whole growth step.
void ShrinkSegment(RamDifSegment& s) {
  if (s.bytes && s.capacity > s.used) {
    if (void* p = ZtkRealloc(s.bytes, s.used ? s.used : 1)) {
      s.bytes = static_cast<uint8_t*>(p);
      s.capacity = s.used ? s.used : 1;
    }
  }
}

int AddSegment(RamDif* r) {
  RamDifSegment& full = r->segments[r->currentSegment];
  if (BuildSegmentIndex(full) != 0) return kRamDifError;
  ShrinkSegment(full);
  uint32_t count;
  if (!ksw::CheckedAdd<uint32_t>(r->segmentCount, 1, &count)) return kRamDifError;
  // The segment array is sized in powers of two: it grows when the count passes one.
  if ((r->segmentCount & (r->segmentCount - 1)) == 0) {
    uint64_t bytes;
    if (!ksw::CheckedMul<uint64_t>(uint64_t(r->segmentCount) * 2, sizeof(RamDifSegment), &bytes))
      return kRamDifError;
    void* grown = ZtkRealloc(r->segments, bytes);
    if (!grown) return kRamDifError;
    r->segments = static_cast<RamDifSegment*>(grown);
  }
  r->segments[r->segmentCount] = RamDifSegment{};
  r->segmentCount = count;
  r->currentSegment = count - 1;
  return 0;
}

int ReserveSegmentBytes(RamDifSegment& s, uint32_t extra, uint32_t step) {
  uint32_t needed;
  if (!ksw::CheckedAdd(s.used, extra, &needed)) return kRamDifError;
  if (needed <= s.capacity) return 0;
  // Grow by half again at least, so that a segment filled by many small appends is copied a bounded
  // number of times; the slack goes back when the segment is complete.
  uint64_t wanted = std::max<uint64_t>(needed, uint64_t(s.capacity) + s.capacity / 2);
  uint64_t rounded;
  if (!ksw::CheckedRoundUp<uint64_t>(wanted, step, &rounded) || rounded > UINT32_MAX) return kRamDifError;
  void* grown = ZtkRealloc(s.bytes, rounded);
  if (!grown) return kRamDifError;
  s.bytes = static_cast<uint8_t*>(grown);
  s.capacity = uint32_t(rounded);
  return 0;
}

// Appends a literal run (bytes != nullptr) or a copy from `source`, split at segment boundaries.
int Append(RamDif* r, const uint8_t* bytes, uint64_t source, uint64_t n) {
  if (!r || !r->writable) return kRamDifError;
  if (n == 0) return 0;
  uint64_t end;
  if (!ksw::CheckedAdd(r->total, n, &end)) return kRamDifError;
  if (!bytes && !ksw::CheckedAdd(source, n, &end)) return kRamDifError;
  while (n > 0) {
    RamDifSegment* s = &r->segments[r->currentSegment];
    if (s->covered >= r->segmentSpan) {
      if (AddSegment(r) != 0) return kRamDifError;
      s = &r->segments[r->currentSegment];
    }
    const uint32_t take = uint32_t(std::min<uint64_t>(n, r->segmentSpan - s->covered));
    uint8_t header[13];
    const uint32_t headerSize =
        bytes ? ksw::RamDifLiteralHeader(take, header) : ksw::RamDifCopyHeader(source, take, header);
    if (ReserveSegmentBytes(*s, headerSize + (bytes ? take : 0), r->growthStep) != 0) return kRamDifError;
    std::memcpy(s->bytes + s->used, header, headerSize);
    s->used += headerSize;
    if (bytes) {
      std::memcpy(s->bytes + s->used, bytes, take);
      s->used += take;
      bytes += take;
      r->literalBytes += take;
    } else {
      (source == r->total ? r->samePosBytes : r->otherPosBytes) += take;
      source += take;
    }
    s->covered += take;
    s->opCount += 1;
    r->total += take;
    n -= take;
  }
  return 0;
}

// Cursor machinery. The cursor is either between operations (copyLeft and literalLeft 0, offset at
// the next operation) or inside one (the rest of a copy, or the rest of a literal run with offset at
// its next byte).

// Makes the cursor stand inside an operation. 0, 1 at the end, -101 when the bytes are damaged.
int LoadOp(RamDif* r) {
  RamDifCursor& c = r->cursor;
  if (c.copyLeft || c.literalLeft) return 0;
  for (;;) {
    if (c.position >= r->total) return 1;
    const RamDifSegment& s = r->segments[c.segment];
    if (c.offset >= s.used) {
      if (c.inSegment != s.covered || c.segment + 1 >= r->segmentCount) return kRamDifError;
      ++c.segment;
      c.segmentStart += r->segmentSpan;
      c.offset = 0;
      c.inSegment = 0;
      continue;
    }
    Op op;
    if (!DecodeOp(s, c.offset, &op) || op.length > s.covered - c.inSegment) return kRamDifError;
    if (op.literal) {
      c.literalLeft = op.length;
      c.offset = op.dataOffset;
    } else {
      c.copyLeft = op.length;
      c.copySource = op.source;
      c.offset = op.next;
    }
    return 0;
  }
}

// Moves the cursor k bytes into the loaded operation (k at most what is left of it).
void Consume(RamDifCursor& c, uint32_t k) {
  c.position += k;
  c.inSegment += k;
  if (c.copyLeft) {
    c.copyLeft -= k;
    c.copySource += k;
  } else {
    c.literalLeft -= k;
    c.offset += k;
  }
}

uint32_t LoadedLeft(const RamDifCursor& c) { return c.copyLeft ? c.copyLeft : c.literalLeft; }

// Walks the cursor k bytes forward.
int Skip(RamDif* r, uint64_t k) {
  while (k > 0) {
    if (LoadOp(r) != 0) return kRamDifError;
    const uint32_t take = uint32_t(std::min<uint64_t>(k, LoadedLeft(r->cursor)));
    Consume(r->cursor, take);
    k -= take;
  }
  return 0;
}

int SeekTo(RamDif* r, uint64_t position) {
  RamDifCursor& c = r->cursor;
  if (position > r->total) return kRamDifError;
  if (position == r->total) {
    const uint32_t last = r->segmentCount - 1;
    const RamDifSegment& s = r->segments[last];
    c = RamDifCursor{};
    c.position = r->total;
    c.segment = last;
    c.offset = s.used;
    c.segmentStart = uint64_t(last) * r->segmentSpan;
    c.inSegment = s.covered;
    return 1;
  }
  const uint64_t segment = position / r->segmentSpan;
  if (segment >= r->segmentCount) return kRamDifError;
  const uint64_t segmentStart = segment * r->segmentSpan;
  const uint32_t inSegment = uint32_t(position - segmentStart);
  // Walking on from the cursor is cheapest when it already stands in the segment, before the target.
  if (c.segment == segment && c.segmentStart == segmentStart && c.position <= position) {
    const RamDifSegment& s = r->segments[segment];
    const uint32_t* begin = s.indexPositions;
    const uint32_t* at = s.indexCount ? std::upper_bound(begin, begin + s.indexCount, inSegment) : nullptr;
    if (!at || at == s.indexPositions || at[-1] <= c.inSegment) return Skip(r, position - c.position);
  }
  const RamDifSegment& s = r->segments[segment];
  c = RamDifCursor{};
  c.segment = uint32_t(segment);
  c.segmentStart = segmentStart;
  if (s.indexCount) {
    const uint32_t* begin = s.indexPositions;
    const uint32_t* at = std::upper_bound(begin, begin + s.indexCount, inSegment);
    if (at != s.indexPositions) {
      const size_t i = size_t(at - s.indexPositions) - 1;
      c.inSegment = s.indexPositions[i];
      c.offset = s.indexOffsets[i];
    }
  }
  c.position = segmentStart + c.inSegment;
  return Skip(r, position - c.position);
}

}  // namespace

namespace ksw {

uint32_t RamDifCopyHeader(uint64_t source, uint64_t length, uint8_t out[13]) {
  const uint32_t lw = std::min<uint32_t>(ByteWidth(length), 4);
  const uint32_t sw = ByteWidth(source);
  out[0] = uint8_t(1 | ((lw - 1) << 1) | ((sw - 1) << 4));
  PutNumber(out + 1, length, lw);
  PutNumber(out + 1 + lw, source, sw);
  return 1 + lw + sw;
}

uint32_t RamDifLiteralHeader(uint32_t length, uint8_t out[5]) {
  if (length < 64) {
    out[0] = uint8_t((length - 1) << 2);
    return 1;
  }
  const uint32_t lw = ByteWidth(length);
  out[0] = uint8_t(2 | ((lw - 1) << 2));
  PutNumber(out + 1, length, lw);
  return 1 + lw;
}

int FinaliseRamDif(RamDif* ramdif) {
  if (!ramdif || !ramdif->writable) return kRamDifError;
  RamDifSegment& last = ramdif->segments[ramdif->currentSegment];
  if (ramdif->total != 0 && BuildSegmentIndex(last) != 0) return kRamDifError;
  ShrinkSegment(last);
  ramdif->writable = 0;
  ramdif->cursor = RamDifCursor{};
  return SeekTo(ramdif, 0) < 0 ? kRamDifError : 0;
}

}  // namespace ksw

RamDif* CreateRamDif(uint64_t announcedSize) {
  ksw::HeapPtr<RamDif> r(ksw::HeapAlloc<RamDif>(1));
  if (!r) return nullptr;
  *r = RamDif{};
  r->segments = ksw::HeapAlloc<RamDifSegment>(1);
  if (!r->segments) return nullptr;
  r->segments[0] = RamDifSegment{};
  r->announcedSize = announcedSize;
  r->segmentSpan = kRamDifSegmentSpan;
  r->segmentCount = 1;
  r->growthStep = kGrowthStep;
  r->writable = 1;
  r->referenceCount = 1;
  return r.release();
}

void FreeRamDif(RamDif* ramdif) {
  if (!ramdif) return;
  if (ramdif->referenceCount >= 2) {
    --ramdif->referenceCount;
    return;
  }
  for (uint32_t i = 0; i < ramdif->segmentCount; ++i) FreeSegment(ramdif->segments[i]);
  ZtkFree(ramdif->segments);
  ZtkFree(ramdif);
}

int AppendRamDifLiteral(RamDif* ramdif, const uint8_t* bytes, uint32_t n) {
  if (n && !bytes) return kRamDifError;
  static const uint8_t kNone = 0;
  return Append(ramdif, n ? bytes : &kNone, 0, n);
}

int AppendRamDifCopy(RamDif* ramdif, uint64_t source, uint64_t n) { return Append(ramdif, nullptr, source, n); }

int SeekRamDif(RamDif* ramdif, uint64_t position) {
  if (!ramdif || ramdif->writable) return kRamDifError;
  return SeekTo(ramdif, position);
}

int ReadRamDifRun(RamDif* ramdif, uint64_t position, uint64_t maxCopy, uint32_t maxLiteral, uint32_t* isLiteral,
                  uint64_t* length, uint64_t* source, const uint8_t** bytes) {
  if (!ramdif || ramdif->writable || !isLiteral || !length || !source || !bytes) return kRamDifError;
  RamDifCursor& c = ramdif->cursor;
  if (c.position != position) {
    const int seek = SeekTo(ramdif, position);
    if (seek < 0) return seek;
  }
  *isLiteral = 0;
  *length = 0;
  *source = 0;
  *bytes = nullptr;
  if (position == ramdif->total) return 1;
  if (maxCopy == 0 || maxLiteral == 0) return kRamDifError;
  if (LoadOp(ramdif) != 0) return kRamDifError;
  if (c.literalLeft) {
    const uint32_t take = std::min(c.literalLeft, maxLiteral);
    *isLiteral = 1;
    *bytes = ramdif->segments[c.segment].bytes + c.offset;
    *length = take;
    Consume(c, take);
  } else {
    const uint64_t start = c.copySource;
    uint64_t n = 0;
    for (;;) {
      const uint32_t take = uint32_t(std::min<uint64_t>(c.copyLeft, maxCopy - n));
      Consume(c, take);
      n += take;
      if (n == maxCopy || c.position == ramdif->total) break;
      const int loaded = LoadOp(ramdif);
      if (loaded < 0) return loaded;
      if (loaded == 1 || !c.copyLeft || c.copySource != start + n) break;
    }
    *source = start;
    *length = n;
  }
  return c.position == ramdif->total ? 1 : 0;
}
