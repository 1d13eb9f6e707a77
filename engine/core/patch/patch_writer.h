// The patch writer: turns a target fed piece by piece into a patch stream against a reference held
// in memory (MakeDif*), and the instruction and channel layer it writes through (PatchEncoder).
#pragma once

#include <cstdint>

#include "core/codec/codec_stream.h"
#include "core/patch/patch_stream.h"
#include "core/platform/export.h"

// Compression settings of patches: sixteen 32-bit slots, -1 meaning "not set".
typedef struct CompressionParam {
  int32_t size;              // slot 0: size of the record, 64
  int32_t compressratio;     // slot 1: chooses the codecs of the two channels (default 9)
  int32_t blocksize;         // slot 2: block size of the hash index (-1 automatic)
  int32_t unused3to6[4];     // slots 3-6: never read
  int32_t hashmemorykb;      // slot 7: memory budget of the hash index in KB (-1 none)
  int32_t alignthreshold;    // slot 8: alignment preference threshold (taken as 8; no effect on the patch)
  int32_t maxalignedsearch;  // slot 9: (taken as 8; no effect on the patch)
  int32_t nbhashbits;        // slot 10: low byte hash bits, bits 8 and up index segments (-1 automatic)
  int32_t minalign;          // slot 11: minimal alignment of copies found by the index (-1 or 0: 1)
  int32_t sizestreamkb;      // slot 12: KiB of uncompressed bytes per channel block (16)
  int32_t unused13to15[3];   // slots 13-15: not set by InitDefaultCompressionParam, never read
} CompressionParam;

typedef struct MakeDifState MakeDifState;

// Caller-owned context of the patch writer; zero it, set the references, then call MakeDifInit.
typedef struct MakeDifContext {
  uint32_t reference_count;        // the system always passes 1
  const DifReference* references;  // the first buffer is the one the index and the search cover
  uint32_t checksum;               // set to 1 by MakeDifInit: the Adler-32 of the target is computed
  const uint8_t* next_in;          // target bytes
  uint32_t avail_in;
  uint64_t total_in;
  uint32_t in_last_call;  // bytes consumed by the latest work or flush call
  uint8_t* next_out;      // patch bytes
  uint32_t avail_out;
  uint64_t total_out;
  uint32_t out_last_call;  // bytes produced by the latest call
  MakeDifState* state;
} MakeDifContext;

// Both windows of a writer context and their counters cleared: nothing offered, nothing counted yet.
inline void ClearMakeDifWindows(MakeDifContext* ctx) {
  ctx->next_in = nullptr;
  ctx->avail_in = 0;
  ctx->total_in = 0;
  ctx->in_last_call = 0;
  ctx->next_out = nullptr;
  ctx->avail_out = 0;
  ctx->total_out = 0;
  ctx->out_last_call = 0;
}

// What a patch is made of: target bytes given as literals, bytes copied from the same position in
// the reference, bytes copied from another position.
typedef struct MakeDifStats {
  uint64_t literal_bytes;
  uint64_t same_position_bytes;
  uint64_t other_position_bytes;
} MakeDifStats;

KSW_API void InitDefaultCompressionParam(CompressionParam* param);
KSW_API uint32_t GetCompressionParamSize(void);
// 0, or -101 when memory runs out or a channel codec cannot start (a ratio no codec takes).
// A null param means the defaults.
KSW_API int MakeDifInit(MakeDifContext* ctx, const CompressionParam* param);
// 0, or -101. Consumes target bytes while both windows are open.
KSW_API int DoMakeDifWork(MakeDifContext* ctx);
// 1 when the patch is complete and delivered, 0 when more output room is needed, -101 on error.
KSW_API int FlushMakeDif(MakeDifContext* ctx);
// 0. Gives the Adler-32 of the target and whether it equals the reference; frees the state.
KSW_API int CloseMakeDif(MakeDifContext* ctx, uint32_t* adler, uint32_t* identical);
KSW_API int CloseMakeDifWithStats(MakeDifContext* ctx, uint32_t* adler, uint32_t* identical, MakeDifStats* stats);

namespace ksw::patch {

constexpr int32_t kMaxStreamKb = 1 << 16;  // largest channel block in KiB: 64 MiB per channel is plenty

// The instruction and channel layer of the writer: emits inserts and copies (merging with the
// previous instruction while it is still buffered), keeps `cur` and the target position, buffers
// each channel, compresses full buffers into framed blocks and hands the framed bytes out.
// Patch re-encoders drive it directly, without a match finder.
class PatchEncoder {
 public:
  PatchEncoder() = default;
  ~PatchEncoder() { End(); }
  PatchEncoder(const PatchEncoder&) = delete;
  PatchEncoder& operator=(const PatchEncoder&) = delete;

  // Sets up both channel codecs from the compress ratio (-1 means 9) and the channel block size in
  // KiB (-1 means 16, 0 means 1). 0, or kPatchError (memory, or a codec that cannot start).
  int Init(int32_t compressratio, int32_t sizestreamkb);
  // Ends the codecs and frees the buffers; safe to call twice.
  void End();

  // n literal target bytes. 0 or kPatchError.
  int EmitInsert(const uint8_t* bytes, uint64_t n);
  // A copy of `length` reference bytes from `source`, the expected position being cur().
  int EmitCopy(uint64_t source, uint64_t length);
  // Ends the instruction stream: finishes channel 0 then channel 1. 0 or kPatchError.
  int Finish();

  // Moves framed patch bytes to `out`; returns how many.
  uint32_t Deliver(uint8_t* out, uint32_t room);
  uint64_t pending() const { return outFill_ - outSent_; }
  bool finished() const { return ch_[0].ended && ch_[1].ended; }
  int error() const { return error_; }

  uint64_t cur() const { return cur_; }
  uint64_t position() const { return pos_; }
  bool identical_so_far() const { return identical_; }
  const MakeDifStats& stats() const { return stats_; }

 private:
  struct Channel {
    CodecStream codec;
    bool open = false;
    uint8_t* buf = nullptr;
    uint32_t fill = 0;
    uint64_t rawWritten = 0;   // raw bytes written to the channel
    uint64_t produced = 0;     // compressed payload bytes the channel produced
    uint64_t consumed = 0;     // raw bytes its codec consumed
    uint64_t lastBlockAt = 0;  // all-channel consumed count when its last block was written
    bool ended = false;
  };
  enum class Kind { kNone, kInsert, kCopy };
  struct Last {
    Kind kind = Kind::kNone;
    uint32_t size = 0;  // bytes of the instruction in channel 0
    uint64_t length = 0;
    uint64_t source = 0;
    uint64_t expected = 0;  // `cur` before it
  };

  int Fail();
  bool Takeback(const Last& last);
  int Write(int c, const uint8_t* p, uint64_t n);
  int BufferFull(int c);
  int Compress(int c, bool finish);
  bool GrowOutput(uint64_t needRoom, bool compact);

  Channel ch_[2];
  uint32_t cap_ = 0;  // bytes per channel buffer
  uint8_t* out_ = nullptr;
  uint64_t outCap_ = 0, outFill_ = 0, outSent_ = 0;
  uint64_t allConsumed_ = 0;
  bool methodByte_ = false;
  Last last_;
  bool identical_ = true;
  uint64_t cur_ = 0, pos_ = 0;
  MakeDifStats stats_{};
  int error_ = 0;
};

// Codec setup of a channel: the encoder for channel `c` under `compressratio` (-1 means 9), and
// whether the channel's block headers carry the method-byte flag. 0 or the codec's error.
int InitChannelCodec(CodecStream* stream, int32_t compressratio, int c, bool* methodByte);

}  // namespace ksw::patch
