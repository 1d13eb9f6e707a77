// LZVN, the byte-aligned LZ coding of LZFSE's "bvxn" blocks: instruction stream decoding and encoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/codec/lz_parser.h"

namespace ksw::lzvn {

// Decodes the instruction stream src[0, n) into out[0, n_raw). Matches may reach back to
// history_begin (the start of the whole stream's output, at or before out). True only when the stream
// ends with its end-of-stream instruction exactly at src + n after producing exactly n_raw bytes.
// Never reads outside src[0, n) nor writes outside out[0, n_raw).
bool Decode(const uint8_t* src, size_t n, const uint8_t* history_begin, uint8_t* out, size_t n_raw);

// Match-finder buckets the encoder needs as working memory (caller-provided, any contents).
constexpr int kEncodeHashLog = 12;
constexpr size_t kEncodeWorkSize = sizeof(lz::MatchBucket) << kEncodeHashLog;

// Encodes src[0, n) (n < 2^32) as an instruction stream ending with the end-of-stream instruction.
// Returns its length, or 0 when it does not fit in `capacity`. Meant for small inputs: matches reach
// at most 65,535 bytes back.
size_t Encode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, lz::MatchBucket* work);

}  // namespace ksw::lzvn
