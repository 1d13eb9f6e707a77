// The encoder of one file's data while a version is inserted: a codec stream (contents stored or
// compressed, or bytes already encoded elsewhere copied as they are), the patch writer against the
// previous version's file mapped in memory, or the RamDif patch writer for a version held in memory.
// One interface over all: feed input, finish, close.
#pragma once

#include <cstdint>

#include "core/codec/codec_stream.h"
#include "core/patch/patch_writer.h"
#include "core/patch/ramdif.h"

namespace ksw {

// Compress ratios up to this one mean zlib-wrapped deflate for stored and compressed contents.
constexpr int32_t kLargestZlibRatio = 20;

// An output window: where the encoder writes next and how much room is left.
struct OutputWindow {
  uint8_t* next = nullptr;
  uint32_t room = 0;
};

class InsertEncoder {
 public:
  InsertEncoder() = default;
  ~InsertEncoder() { Close(); }
  InsertEncoder(const InsertEncoder&) = delete;
  InsertEncoder& operator=(const InsertEncoder&) = delete;

  // How file contents are compressed in versions of type 2 and 3: `plainCopy` copies bytes as they
  // are; otherwise a compress ratio above 20 chooses its codec (with the method byte that ratio's
  // codec writes, if any), else zlib-wrapped deflate at level 0 (`stored`) or at the default level.
  // 0, or the codec's failure.
  int OpenCodec(bool plainCopy, bool stored, bool ratioGiven, int32_t ratio);
  // The patch writer over one reference buffer (kept by the caller until Close). 0 or -101.
  int OpenPatch(const DifReference& reference, const CompressionParam* param);
  // The first `size` bytes of a finalised RamDif written as a patch against its own reference, without
  // input of its own: Finish() produces it. 0 or -101.
  int OpenRamDif(uint64_t size, RamDif* source, int32_t compressratio, int32_t sizestreamkb);

  bool open() const { return kind_ != Kind::kNone; }

  // Consumes input from *in / *avail until it is used up or the window is full. 0, or a negative
  // failure of the encoder (also when it makes no progress with input and room).
  int Feed(const uint8_t** in, uint32_t* avail, OutputWindow* out);
  // Ends the data: 1 when everything is out, 0 when the window is full (drain it and call again),
  // negative on failure.
  int Finish(OutputWindow* out);
  // Releases the encoder. For the patch writers, *identical tells whether the file proved equal to its
  // reference (the patch writer only) and *stats gives what the patch is made of (either may be null).
  void Close(uint32_t* identical = nullptr, MakeDifStats* stats = nullptr);

 private:
  enum class Kind { kNone, kCodec, kPatch, kRamDif };
  int CodecStep(OutputWindow* out, int flush, const uint8_t** in, uint32_t* avail);

  Kind kind_ = Kind::kNone;
  CodecStream codec_{};
  MakeDifContext patch_{};
  DifReference reference_{};
  uint32_t idleFinishCalls_ = 0;
};

}  // namespace ksw
