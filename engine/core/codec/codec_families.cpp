/*
 * Holds the table of codec families, which maps both ways: an encoding ratio picks a row whose
 * encoder starts the codec with the row's method byte and options, and the first byte of data
 * picks a row whose decoder starts reading it. FamilyOfRatio, NearestFamilyOfRatio and
 * FamilyOfFirstByte are linear scans of the table in row order. The small adapters give every
 * codec's init the two shared signatures. Rows without an encoder carry kNoRatio and only decode,
 * and zlib sits outside the table and is tested first.
 */
#include "core/codec/codec_families.h"

#include "core/codec/block_stream_codec.h"
#include "core/codec/bzip2_codec.h"
#include "core/codec/deflate_codec.h"
#include "core/codec/lz4_frame_codec.h"
#include "core/codec/lzham_codec.h"
#include "core/codec/stored_codec.h"
#include "core/codec/xz_codec.h"
#include "core/codec/zstd_codec.h"

namespace ksw::codec {

namespace {

// ---- encoders of a row ---------------------------------------------------------------------------
int GzipEncoder(CodecStream* s, int level, const CodecFamilyRow&) { return GzipEncodeInit(s, level); }
int RawDeflateEncoder(CodecStream* s, int level, const CodecFamilyRow&) {
  return RawDeflateEncodeInitMethodByte(s, level);
}
// The level becomes bzip2's block size (1..9, with -1 giving 9); bzip2 refuses other values and
// the init returns -1.
int Bzip2Encoder(CodecStream* s, int level, const CodecFamilyRow&) { return Bzip2EncodeInit(s, level); }
// xz gets the row's method byte, which is kNoMethodByte for the rows whose data begins with xz's
// own header.
int XzEncoder(CodecStream* s, int level, const CodecFamilyRow& row) {
  return XzEncodeInit(s, level, row.option1, row.methodByte, row.option2);
}
int BlockEncoder(CodecStream* s, int level, const CodecFamilyRow& row) {
  return BlockStreamEncodeInit(s, level, row.methodByte);
}
int ZstdEncoder(CodecStream* s, int level, const CodecFamilyRow& row) {
  return ZstdEncodeInit(s, level, row.methodByte);
}
// These rows have no method byte and their data starts with the zstd header; level and the row's
// two options go to the library instead.
int ZstdParamsEncoder(CodecStream* s, int level, const CodecFamilyRow& row) {
  return ZstdEncodeInitParams(s, level, row.option1, row.option2);
}
int LzhamEncoder(CodecStream* s, int level, const CodecFamilyRow& row) {
  return LzhamEncodeInit(s, level, int(row.methodByte));
}
int Lz4FrameEncoder(CodecStream* s, int level, const CodecFamilyRow& row) {
  return Lz4FrameEncodeInit(s, level, row.option1, row.option2);
}

// ---- decoders a first byte names -----------------------------------------------------------------
int ZlibDecoder(CodecStream* s, uint8_t) { return InflateInitWindow(s, 15); }
// In zlib's convention 47 is window bits 15 plus 32, which makes inflate detect a gzip or zlib
// header itself; 15 expects a zlib header and -15 raw deflate with none.
int GzipOrZlibDecoder(CodecStream* s, uint8_t) { return InflateInitWindow(s, 47); }
int RawDeflateDecoder(CodecStream* s, uint8_t) { return InflateInitWindow(s, -15); }
// Stored data needs no state: the step is installed directly and its end returns 0.
int StoredDecoder(CodecStream* s, uint8_t) {
  SetDecoder(s, StoredDecodeProcess, EndReturnZero);
  return 0;
}
int Bzip2Decoder(CodecStream* s, uint8_t) { return Bzip2DecodeInit(s); }
int XzDecoder(CodecStream* s, uint8_t) { return XzDecodeInit(s); }
int ZstdDecoder(CodecStream* s, uint8_t) { return ZstdDecodeInit(s); }
int Lz4FrameDecoder(CodecStream* s, uint8_t) { return Lz4FrameDecodeInit(s); }
int LzhamDecoder(CodecStream* s, uint8_t b) { return LzhamDecodeInit(s, b + 6); }
// The byte is mapped again by the block stream's own table; a byte that mapping rejects gives -1,
// and CodecStreamDecode then fails the stream with -4.
int BlockDecoder(CodecStream* s, uint8_t b) {
  int backend = 0;
  uint32_t blockSize = 0;
  if (!BlockStreamMethodByte(b, &backend, &blockSize)) return -1;
  return BlockStreamDecodeInit(s, backend, blockSize);
}

// Rows with kNone write no method byte: their first byte is the codec's own header, left in place
// for the decoder.
constexpr uint32_t kNone = kNoMethodByte;

// The table. Ratio ranges do not overlap; a ratio outside all of them is a deflate level (zlib, or
// raw deflate behind its method byte). Byte ranges do not overlap either, nor meet a zlib header.
constexpr CodecFamilyRow kFamilies[] = {
    // family        ratios      base  options  method byte              first bytes           encoder            decoder
    {"gzip",         10, 19,     10,   0, 0,    kNone,                   kHeaderGzip, kHeaderGzip,             GzipEncoder,       GzipOrZlibDecoder},
    {"raw deflate",  160, 160,   160,  0, 0,    kMethodRawDeflate,       kMethodRawDeflate, kMethodRawDeflate, RawDeflateEncoder, RawDeflateDecoder},
    {"stored",       kNoRatio, kNoRatio, 0, 0, 0, kMethodStored,         kMethodStored, kMethodStored,         nullptr,           StoredDecoder},
    {"bzip2",        21, 29,     20,   0, 0,    kNone,                   kHeaderBzip2, kHeaderBzip2,           Bzip2Encoder,      Bzip2Decoder},
    {"bzip2",        151, 159,   150,  0, 0,    kNone,                   kHeaderBzip2, kHeaderBzip2,           Bzip2Encoder,      Bzip2Decoder},
    // xz: options extreme, multithreaded
    {"xz",           31, 39,     30,   0, 0,    kMethodXz,               kMethodXz, kMethodXz,                 XzEncoder,         XzDecoder},
    {"xz",           41, 49,     40,   0, 0,    kMethodXz,               kMethodXz, kMethodXz,                 XzEncoder,         XzDecoder},
    {"xz",           51, 59,     50,   0, 0,    kMethodXz,               kMethodXz, kMethodXz,                 XzEncoder,         XzDecoder},
    {"xz",           61, 69,     60,   1, 0,    kMethodXz,               kMethodXz, kMethodXz,                 XzEncoder,         XzDecoder},
    {"xz",           131, 139,   130,  0, 0,    kNone,                   kHeaderXz, kHeaderXz,                 XzEncoder,         XzDecoder},
    {"xz",           141, 149,   140,  1, 0,    kNone,                   kHeaderXz, kHeaderXz,                 XzEncoder,         XzDecoder},
    {"xz",           270, 279,   270,  0, 1,    kNone,                   kHeaderXz, kHeaderXz,                 XzEncoder,         XzDecoder},
    {"xz",           280, 289,   280,  1, 1,    kNone,                   kHeaderXz, kHeaderXz,                 XzEncoder,         XzDecoder},
    {"xz",           kNoRatio, kNoRatio, 0, 0, 0, kMethodXzFirstGeneration, kMethodXzFirstGeneration, kMethodXzFirstGeneration, nullptr, XzDecoder},
    // block streams: the method byte names backend and block size; LZFSE's ratios keep level 10 (9)
    {"FastLZ blocks", 71, 79,    70,   0, 0,    kMethodFastlzBlocks,     kMethodFastlzBlocks, kMethodFastlzBlocks + 2, BlockEncoder, BlockDecoder},
    {"FastLZ blocks", 81, 89,    80,   0, 0,    kMethodFastlzBlocks + 1, kMethodFastlzBlocks, kMethodFastlzBlocks + 2, BlockEncoder, BlockDecoder},
    {"FastLZ blocks", 91, 99,    90,   0, 0,    kMethodFastlzBlocks + 2, kMethodFastlzBlocks, kMethodFastlzBlocks + 2, BlockEncoder, BlockDecoder},
    {"LZ4 blocks",   101, 109,   100,  0, 0,    kMethodLz4Blocks,        kMethodLz4Blocks, kMethodLz4Blocks + 2, BlockEncoder,    BlockDecoder},
    {"LZ4 blocks",   111, 119,   110,  0, 0,    kMethodLz4Blocks + 1,    kMethodLz4Blocks, kMethodLz4Blocks + 2, BlockEncoder,    BlockDecoder},
    {"LZ4 blocks",   121, 129,   120,  0, 0,    kMethodLz4Blocks + 2,    kMethodLz4Blocks, kMethodLz4Blocks + 2, BlockEncoder,    BlockDecoder},
    {"LZFSE blocks", 161, 161,   151,  0, 0,    kMethodLzfseBlocks,      kMethodLzfseBlocks, kMethodLzfseBlocks + 2, BlockEncoder,  BlockDecoder},
    {"LZFSE blocks", 162, 162,   152,  0, 0,    kMethodLzfseBlocks + 1,  kMethodLzfseBlocks, kMethodLzfseBlocks + 2, BlockEncoder,  BlockDecoder},
    {"LZFSE blocks", 163, 163,   153,  0, 0,    kMethodLzfseBlocks + 2,  kMethodLzfseBlocks, kMethodLzfseBlocks + 2, BlockEncoder,  BlockDecoder},
    // Zstandard; with parameters: options window mode (2: log 30, 1: log 27, 0: the library's), workers
    {"Zstandard",    171, 192,   170,  0, 0,    kMethodZstd,             kMethodZstd, kMethodZstd,             ZstdEncoder,       ZstdDecoder},
    {"Zstandard",    201, 222,   200,  0, 0,    kNone,                   kHeaderZstd, kHeaderZstd,             ZstdEncoder,       ZstdDecoder},
    {"Zstandard",    501, 522,   500,  2, 0,    kNone,                   kHeaderZstd, kHeaderZstd,             ZstdParamsEncoder, ZstdDecoder},
    {"Zstandard",    531, 552,   530,  1, 0,    kNone,                   kHeaderZstd, kHeaderZstd,             ZstdParamsEncoder, ZstdDecoder},
    {"Zstandard",    571, 592,   570,  0, 0,    kNone,                   kHeaderZstd, kHeaderZstd,             ZstdParamsEncoder, ZstdDecoder},
    {"Zstandard",    601, 622,   600,  2, 1,    kNone,                   kHeaderZstd, kHeaderZstd,             ZstdParamsEncoder, ZstdDecoder},
    {"Zstandard",    631, 652,   630,  1, 1,    kNone,                   kHeaderZstd, kHeaderZstd,             ZstdParamsEncoder, ZstdDecoder},
    {"Zstandard",    671, 692,   670,  0, 1,    kNone,                   kHeaderZstd, kHeaderZstd,             ZstdParamsEncoder, ZstdDecoder},
    // LZHAM: the method byte names the dictionary
    {"LZHAM",        231, 239,   230,  0, 0,    kMethodLzham22,          kMethodLzhamFirst, kMethodLzhamLast,  LzhamEncoder,      LzhamDecoder},
    {"LZHAM",        241, 249,   240,  0, 0,    kMethodLzham23,          kMethodLzhamFirst, kMethodLzhamLast,  LzhamEncoder,      LzhamDecoder},
    {"LZHAM",        251, 259,   250,  0, 0,    kMethodLzham24,          kMethodLzhamFirst, kMethodLzhamLast,  LzhamEncoder,      LzhamDecoder},
    {"LZHAM",        261, 269,   260,  0, 0,    kMethodLzham26,          kMethodLzhamFirst, kMethodLzhamLast,  LzhamEncoder,      LzhamDecoder},
    // LZ4 frames: options block log (64 KiB, 1 MiB, 4 MiB blocks), favour decoding speed
    {"LZ4 frame",    308, 332,   308,  16, 0,   kNone,                   kHeaderLz4Frame, kHeaderLz4Frame,     Lz4FrameEncoder,   Lz4FrameDecoder},
    {"LZ4 frame",    338, 362,   338,  20, 0,   kNone,                   kHeaderLz4Frame, kHeaderLz4Frame,     Lz4FrameEncoder,   Lz4FrameDecoder},
    {"LZ4 frame",    368, 392,   368,  22, 0,   kNone,                   kHeaderLz4Frame, kHeaderLz4Frame,     Lz4FrameEncoder,   Lz4FrameDecoder},
    {"LZ4 frame",    408, 432,   408,  16, 1,   kNone,                   kHeaderLz4Frame, kHeaderLz4Frame,     Lz4FrameEncoder,   Lz4FrameDecoder},
    {"LZ4 frame",    438, 462,   438,  20, 1,   kNone,                   kHeaderLz4Frame, kHeaderLz4Frame,     Lz4FrameEncoder,   Lz4FrameDecoder},
    {"LZ4 frame",    468, 492,   468,  22, 1,   kNone,                   kHeaderLz4Frame, kHeaderLz4Frame,     Lz4FrameEncoder,   Lz4FrameDecoder},
};

// A zlib stream: deflate (8) in the low four bits of its first byte. Zstandard's header byte also has
// them and is not zlib.
constexpr CodecFamilyRow kZlibHeader{"zlib", kNoRatio, kNoRatio, 0, 0, 0, kNone, 0, 0, nullptr, ZlibDecoder};
// Tested before the table, so any byte it accepts is taken as zlib whatever row might cover it;
// the zstd exclusion is what lets kHeaderZstd reach its table rows.
bool IsZlibHeader(uint8_t b) { return (b & 0x0F) == kHeaderDeflateMethod && b != kHeaderZstd; }

}  // namespace

// Rows without an encoder are skipped, so decode-only rows are never chosen for a ratio. Example:
// 85 falls in 81..89 and gives the FastLZ row whose method byte is kMethodFastlzBlocks + 1.
const CodecFamilyRow* FamilyOfRatio(int ratio) {
  for (const CodecFamilyRow& row : kFamilies) {
    if (row.encode && ratio >= row.firstRatio && ratio <= row.lastRatio) return &row;
  }
  return nullptr;
}

// Only for a ratio no row takes: an exact hit returns nullptr. Distance is measured from the
// nearer end of each encoding row, so 300, being 11 past the xz row ending at 289 and 8 short of
// the LZ4 frame row at 308, returns that LZ4 frame row.
const CodecFamilyRow* NearestFamilyOfRatio(int ratio) {
  if (FamilyOfRatio(ratio)) return nullptr;
  const CodecFamilyRow* nearest = nullptr;
  // 64-bit distances keep firstRatio - ratio from overflowing for ratios near the ends of int.
  int64_t best = INT64_MAX;
  for (const CodecFamilyRow& row : kFamilies) {
    if (!row.encode) continue;
    // Since ratio lies in no range, a row not above it lies wholly below, so ratio - lastRatio is
    // positive.
    const bool above = row.firstRatio > ratio;
    const int64_t distance = above ? int64_t(row.firstRatio) - ratio : int64_t(ratio) - row.lastRatio;
    // Ties go to a row above the ratio: 130 is 1 past LZ4 blocks' 129 and 1 short of xz's 131, and
    // the xz row is kept.
    if (distance < best || (distance == best && above)) {
      best = distance;
      nearest = &row;
    }
  }
  return nearest;
}

// A first byte picks its decoder row: zlib headers first, then the first row whose byte range
// holds b. Rows that share a range, such as the bzip2, xz and block-stream ones, share a decoder,
// which reads b itself, so for block streams and LZHAM the byte still selects the size.
const CodecFamilyRow* FamilyOfFirstByte(uint8_t b) {
  if (IsZlibHeader(b)) return &kZlibHeader;
  for (const CodecFamilyRow& row : kFamilies) {
    if (b >= row.firstByte && b <= row.lastByte) return &row;
  }
  // nullptr makes CodecStreamDecode consume the byte and fail the stream with -1.
  return nullptr;
}

}  // namespace ksw::codec
