// The patch stream: two framed, separately compressed channels (instructions and literals), the
// instruction set with its expected-position (`cur`) arithmetic, and the fixed identical-file patch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/platform/export.h"

// One reference buffer of the patch writer and reader: a caller-owned view of old bytes.
typedef struct DifReference {
  const uint8_t* data;
  uint64_t size;
} DifReference;

// Writes the patch that rebuilds a file of `size` bytes identical to its reference (2 to 19 bytes,
// built without a codec). Returns the number of bytes written, or 0 (nothing written) when they do
// not fit in `capacity`.
KSW_API uint32_t MakeDifStFileIdentical(uint8_t* buffer, uint32_t capacity, uint64_t size);

namespace ksw::patch {

// Result of every patch writer and reader call that fails: a damaged stream or exhausted memory.
constexpr int kPatchError = -101;

// ---- block framing -----------------------------------------------------------------------------
// New-form header byte: 10ww lmcc. ww = width of the size field (0, 1, 2 or 4 bytes, little-endian),
// l = last block of the channel, m = the channel's stream starts with a method byte, cc = channel.
constexpr uint8_t kHeaderNewForm = 0x80;
constexpr uint8_t kHeaderSize1 = 0x10;
constexpr uint8_t kHeaderSize2 = 0x20;
constexpr uint8_t kHeaderSize4 = 0x30;
constexpr uint8_t kHeaderLast = 0x08;
constexpr uint8_t kHeaderMethodByte = 0x04;
// Old-form headers (read only): u32 word W, u32 size; channel = W & kOldChannelMask, last block
// when W & kOldLastMask is not 0; payloads are zlib-wrapped.
constexpr uint32_t kOldChannelMask = 0xFFFFF;
constexpr uint32_t kOldLastMask = 0x89A00000;
constexpr size_t kOldHeaderSize = 8;

constexpr int kChannelInstructions = 0;
constexpr int kChannelLiterals = 1;

// True when the first header byte starts a new-form header.
inline bool IsNewFormHeader(uint8_t b) { return (b & 0xC0) == 0x80; }
// Bytes of the size field that follows a new-form header byte.
inline size_t NewFormSizeWidth(uint8_t b) {
  static constexpr uint8_t kWidth[4] = {0, 1, 2, 4};
  return kWidth[(b >> 4) & 3];
}

// ---- instructions ------------------------------------------------------------------------------
// The longest instruction: 0x7B, flags, 8 length bytes, 8 offset bytes.
constexpr size_t kMaxInstructionSize = 18;

struct Instruction {
  bool copy = false;    // false: insert `length` literal bytes from channel 1
  uint64_t length = 0;  // may be 0 in streams of other writers
  uint64_t source = 0;  // copies: offset in the reference
};

// Encoders: write the first form that fits (the writer's choice, fixed by the stream format) into
// `out` (room for kMaxInstructionSize) and return its size.
size_t EncodeInsert(uint64_t length, uint8_t* out);
// A copy of `length` (> 0) bytes from `source` when the expected position is `expected`.
size_t EncodeCopy(uint64_t source, uint64_t length, uint64_t expected, uint8_t* out);

enum class DecodeStatus { kOk, kNeedMore, kBadCode, kBadForm };
// Decodes the instruction at `in` (`have` bytes available) given the expected position `cur`.
// kOk: *size = its size, *out filled. kNeedMore: *size = the number of bytes the instruction needs
// at least (more than `have`). kBadCode: an invalid opcode (0x38 to 0x3F). kBadForm: a long form
// with more than 8 offset bytes, or a source before offset 0 or beyond 2^64.
DecodeStatus DecodeInstruction(const uint8_t* in, size_t have, uint64_t cur, Instruction* out, size_t* size);

// `cur` after an instruction; false when it would pass 2^64 (a damaged stream).
inline bool AdvanceExpected(const Instruction& ins, uint64_t* cur) {
  if (ins.copy) return !__builtin_add_overflow(ins.source, ins.length, cur);
  return !__builtin_add_overflow(*cur, ins.length, cur);
}

// zlib's Adler-32 continued from `adler` over data[0, n): the checksum the writer and the reader keep
// of the target. Vectorised where the processor allows.
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t n);

// Length of the common prefix of a and b, at most n; vectorised for long runs.
size_t EqualPrefix(const uint8_t* a, const uint8_t* b, size_t n);

// Bytes needed to hold v (1 for 0).
inline unsigned BytesFor(uint64_t v) {
  unsigned n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

}  // namespace ksw::patch
