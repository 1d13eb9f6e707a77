// The codec families behind CodecStream as one table: the compress ratios that choose each encoder
// and how it is set up, the byte it writes first, and the first bytes of data that name its decoder.
// The ratio table (CodecStreamInitByRatio) and the method-byte dispatcher (CodecStreamDecode) both
// read it: a new codec is its own file plus its rows here.
#pragma once

#include <cstdint>

#include "core/codec/codec_internal.h"
#include "core/codec/codec_stream.h"

namespace ksw::codec {

// Method bytes: what the engine writes in front of a codec's data; the dispatcher consumes them.
enum : uint32_t {
  kMethodStored = 0x00,
  kMethodRawDeflate = 0x01,
  kMethodZstd = 0x05,
  kMethodLzhamFirst = 0x09,  // 0x09..0x17: LZHAM with a dictionary of 2^(byte + 6) bytes
  kMethodLzhamLast = 0x17,
  kMethodLzham22 = 0x10,  // the dictionaries the encoders choose: 2^22, 2^23, 2^24, 2^26
  kMethodLzham23 = 0x11,
  kMethodLzham24 = 0x12,
  kMethodLzham26 = 0x14,
  kMethodXzFirstGeneration = 0x80,  // read only
  kMethodXz = 0xC0,
  kMethodFastlzBlocks = 0xE1,  // each block family: three bytes for blocks of 64 KiB, 256 KiB and 1 MiB
  kMethodLzfseBlocks = 0xE5,
  kMethodLz4Blocks = 0xF1,
};
constexpr uint32_t kBlockSizeCount = 3;

// First bytes of a codec's own header; the dispatcher leaves them for the codec to read.
enum : uint8_t {
  kHeaderLz4Frame = 0x04,
  kHeaderGzip = 0x1F,
  kHeaderZstd = 0x28,
  kHeaderBzip2 = 0x42,  // 'B'
  kHeaderXz = 0xFD,
  kHeaderDeflateMethod = 0x08,  // zlib: the low four bits of the first byte (any other byte but 0x28)
};

struct CodecFamilyRow;
// Sets up the encoder of a row at a level (ratio - levelBase). 0, or the codec's failure.
using FamilyEncoderInit = int (*)(CodecStream* stream, int level, const CodecFamilyRow& row);
// Sets up the decoder a first byte names. 0, or the codec's failure.
using FamilyDecoderInit = int (*)(CodecStream* stream, uint8_t firstByte);

struct CodecFamilyRow {
  const char* family;
  int firstRatio, lastRatio;  // the compress ratios that choose this encoder; kNoRatio: decoding only
  int levelBase;              // the encoder's level is ratio - levelBase
  int option1, option2;       // xz: extreme, multithreaded; LZ4 frame: block log, favour decoding speed;
                              // Zstandard with parameters: window mode, worker threads
  uint32_t methodByte;        // written in front of the data and consumed when decoding; kNoMethodByte:
                              // the data starts with the codec's own header
  uint8_t firstByte, lastByte;  // the first bytes of data that name the decoder
  FamilyEncoderInit encode;   // null: decoding only
  FamilyDecoderInit decode;
};

constexpr int kNoRatio = -1000;

// The row whose ratio range holds `ratio`; null for a deflate level (no row claims it).
const CodecFamilyRow* FamilyOfRatio(int ratio);
// For a ratio that no row claims (110, 240...): the encoding row whose ratios lie nearest, the higher
// one when two are as near (110 is the step before 111-119, as 100 is before 101-109). Null when a row
// claims the ratio. (Small ratios that no row claims are deflate levels: the caller asks only above.)
const CodecFamilyRow* NearestFamilyOfRatio(int ratio);
// The row whose decoder the first byte of the data names; null when none does.
const CodecFamilyRow* FamilyOfFirstByte(uint8_t firstByte);
// Whether the decoder's first byte is the engine's method byte (consumed) or the codec's header.
inline bool FirstByteIsMethodByte(const CodecFamilyRow& row) { return row.methodByte != kNoMethodByte; }

}  // namespace ksw::codec
