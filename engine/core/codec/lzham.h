// LZHAM streams of the zlib-compatible form (2-byte header, blocks, end block and Adler-32), our own
// streaming decoder and encoder. Both work on caller windows of any size, down to one byte each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksw::lzham {

// The caller's windows; a step advances them by what it consumed and produced.
struct Windows {
  const uint8_t* next_in;
  size_t avail_in;
  uint8_t* next_out;
  size_t avail_out;
};

// Step results, the codec stream's values.
enum : int {
  kOk = 0,          // progress (or waiting for input or output room)
  kStreamEnd = 1,   // decoder: the stream ended and its checksum matched; encoder: finished
  kError = -1,      // encoder: used after a failure or after finishing
  kDataError = -3,  // decoder: damaged data
  kMemError = -4,   // out of memory
  kBufError = -5,   // no progress possible with these windows (not fatal)
};

// ---- decoder ---------------------------------------------------------------------------------
class Decoder;
// A decoder for streams written with a dictionary of 2^windowBits bytes (15..29); null when out of
// memory or windowBits is outside that range. The dictionary grows with the output, up to its size.
Decoder* NewDecoder(int windowBits);
void DeleteDecoder(Decoder* d);
// Decodes as far as the input allows and the output has room. kStreamEnd once the end block and a
// matching checksum are read (bytes after them are left unconsumed); kDataError for damaged data
// (a wrong header or window size, a bad block, a distance before the start of the data, a checksum
// that does not match), after which the decoder stays failed.
int Decode(Decoder* d, Windows* w);
// Why the decoder failed, for the codec stream's error text.
const char* DecoderErrorText(const Decoder* d);

// ---- encoder ---------------------------------------------------------------------------------
class Encoder;
// An encoder at a level 1..9 (the zlib-compatible levels: -1 and above 9 give 9, below 1 gives 1)
// with a dictionary of 2^windowBits bytes (15..29); null when out of memory or windowBits is outside.
Encoder* NewEncoder(int level, int windowBits);
void DeleteEncoder(Encoder* e);
// flush: 0 none, 2 sync (everything given so far becomes decodable, ending with a sync block), 4
// finish (the end block and checksum). Like zlib's deflate: a sync flush is complete when a step
// took all input and left output room; kStreamEnd once the finished stream has been written out;
// kBufError when the windows allow no progress.
int Encode(Encoder* e, Windows* w, int flush);
// Memory an encoder at this level and dictionary takes at most, for the engine's budget of workers.
uint64_t EncoderMemoryBound(int level, int windowBits);

}  // namespace ksw::lzham
