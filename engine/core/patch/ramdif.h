// RamDif: one version of a file held in memory as copy ranges into an older reference and literal
// runs, packed in segments of 1 MiB of target bytes with seek indexes, reference counted.
#pragma once

#include <cstdint>
#include <memory>

#include "core/platform/export.h"

// Operation encoding inside a segment (numbers little-endian, each in the fewest bytes, 1 for 0):
//   bit 0 = 1          copy: bits 1-3 = length bytes - 1, bits 4-6 = source bytes - 1; length, source
//   bits 1-0 = 00      literal run of 1 to 64 bytes: length = (byte >> 2) + 1; the bytes
//   bits 1-0 = 10      literal run: bits 2-4 = length bytes - 1; length, the bytes
// Runs shorter than 64 bytes take the short form. No operation crosses a segment boundary.

typedef struct RamDifSegment {
  uint8_t* bytes;            // operation bytes
  uint32_t used;             // bytes used
  uint32_t capacity;         // bytes allocated
  uint32_t covered;          // target bytes described (at most the segment span)
  uint32_t opCount;          // operations
  uint32_t indexCount;       // index entries recorded
  uint32_t indexHalf;        // half the index room (a power of two)
  uint32_t* indexPositions;  // target offset inside the segment of each indexed operation
  uint32_t* indexOffsets;    // byte offset of that operation in `bytes`
} RamDifSegment;

typedef struct RamDifCursor {
  uint64_t position;      // target position
  uint32_t segment;       // segment number
  uint32_t offset;        // next operation, or next literal byte while literalLeft > 0
  uint64_t segmentStart;  // target position of the segment's first byte
  uint32_t inSegment;     // position - segmentStart
  uint32_t copyLeft;      // rest of the current copy
  uint64_t copySource;    // source of the rest of the current copy
  uint32_t literalLeft;   // rest of the current literal run
} RamDifCursor;

typedef struct RamDif {
  uint64_t announcedSize;    // size given at creation
  uint64_t total;            // target bytes described so far
  uint32_t segmentSpan;      // target bytes per segment: 1048576
  uint32_t segmentCount;
  uint32_t currentSegment;   // segment being appended to
  uint32_t growthStep;       // segment buffers grow in multiples of this (4096)
  uint32_t writable;         // 1 while appending, 0 once finalised
  uint32_t referenceCount;   // starts at 1
  RamDifCursor cursor;
  uint64_t literalBytes;     // target bytes given as literals
  uint64_t samePosBytes;     // bytes copied from the same position in the reference
  uint64_t otherPosBytes;    // bytes copied from another position
  RamDifSegment* segments;
} RamDif;

enum : int { kRamDifError = -101 };

// A new empty writable RamDif (one empty segment, reference count 1), or NULL when out of memory.
KSW_API RamDif* CreateRamDif(uint64_t announcedSize);
// Drops one reference; the last one frees everything. NULL is ignored.
KSW_API void FreeRamDif(RamDif* ramdif);
// Append n literal bytes / a copy of n bytes from `source`. 0, or -101 (finalised, memory, overflow).
KSW_API int AppendRamDifLiteral(RamDif* ramdif, const uint8_t* bytes, uint32_t n);
KSW_API int AppendRamDifCopy(RamDif* ramdif, uint64_t source, uint64_t n);
// Moves the read cursor: 0, 1 when position is the total (the end), -101 beyond it or when writable.
KSW_API int SeekRamDif(RamDif* ramdif, uint64_t position);
// Reads the run at `position` (seeking when the cursor is elsewhere): a literal gives its bytes and
// at most maxLiteral of them; a copy gives its source and at most maxCopy bytes, lengthened across
// following copies whose source continues. 1 when the run reaches the total (position at the total
// gives length 0), 0 otherwise, -101 when writable, damaged, or a limit is 0.
KSW_API int ReadRamDifRun(RamDif* ramdif, uint64_t position, uint64_t maxCopy, uint32_t maxLiteral,
                          uint32_t* isLiteral, uint64_t* length, uint64_t* source, const uint8_t** bytes);

namespace ksw {

// An owned reference to a RamDif, dropped with FreeRamDif.
struct RamDifDeleter {
  void operator()(RamDif* ramdif) const { FreeRamDif(ramdif); }
};
using RamDifPtr = std::unique_ptr<RamDif, RamDifDeleter>;

constexpr uint32_t kRamDifSegmentSpan = 1048576;

// Ends appending: indexes the last segment, makes the RamDif read-only and puts the cursor at 0.
// 0, or -101 when memory runs out (the RamDif is then left writable).
int FinaliseRamDif(RamDif* ramdif);

// Bytes an operation header takes (for tests and size estimates).
uint32_t RamDifCopyHeader(uint64_t source, uint64_t length, uint8_t out[13]);
uint32_t RamDifLiteralHeader(uint32_t length, uint8_t out[5]);

}  // namespace ksw
