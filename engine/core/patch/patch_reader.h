// The patch reader: applies a patch stream to a reference held in memory and produces the target
// (ApplyDif*), and the block reader and instruction decoder it is built on (PatchStreamReader).
#pragma once

#include <cstdint>

#include "core/codec/codec_stream.h"
#include "core/patch/patch_stream.h"
#include "core/platform/export.h"

typedef struct ApplyDifState ApplyDifState;

// Caller-owned context of the patch reader. ApplyDifInit zeroes the windows; the caller then sets
// the references and the windows and calls DoApplyDifWork until it returns 1.
typedef struct ApplyDifContext {
  uint32_t reference_count;
  const DifReference* references;  // copies read from the first buffer
  uint32_t checksum;               // 1: the Adler-32 of the target is computed
  const uint8_t* next_in;          // patch bytes
  uint32_t avail_in;
  uint64_t total_in;
  uint8_t* next_out;  // target bytes
  uint32_t avail_out;
  uint64_t total_out;
  ApplyDifState* state;
} ApplyDifContext;

// = ApplyDifInitEx(ctx, 0).
KSW_API int ApplyDifInit(ApplyDifContext* ctx);
// 0, or -101 when memory runs out. Any non-zero wantChecksum turns the Adler-32 on.
KSW_API int ApplyDifInitEx(ApplyDifContext* ctx, uint32_t wantChecksum);
// 0: call again with more input or output room; 1: the target is complete; -101: damaged stream or
// memory exhausted. Resumable at any byte of input and output.
KSW_API int DoApplyDifWork(ApplyDifContext* ctx);
// 0, and the Adler-32 of the target in *adler; -101 when *adler is asked for without the checksum
// flag. Frees the state in every case.
KSW_API int CloseApplyDif(ApplyDifContext* ctx, uint32_t* adler);

namespace ksw::patch {

// Patch bytes offered to the reader: advanced as they are consumed.
struct PatchInput {
  const uint8_t* next = nullptr;
  uint32_t avail = 0;
  uint64_t total = 0;
};

// Reads the framed blocks of a patch stream and decodes the instructions of channel 0 with their
// `cur` arithmetic. Block payloads are staged per channel as they arrive (in any interleaving) and
// decoded only as far as instructions and literals are asked for, so a block that expands hugely
// costs no memory beyond its compressed bytes. Patch stages reuse it with outputs of their own.
class PatchStreamReader {
 public:
  enum class Status { kReady, kNeedInput, kEnd, kError };

  PatchStreamReader() = default;
  ~PatchStreamReader() { End(); }
  PatchStreamReader(const PatchStreamReader&) = delete;
  PatchStreamReader& operator=(const PatchStreamReader&) = delete;

  // 0 or kPatchError (memory).
  int Init();
  void End();

  // The next instruction (cur advanced past it; copy ranges are the caller's to check). kEnd when
  // channel 0 has ended with every byte used.
  Status NextInstruction(PatchInput& in, Instruction* ins);
  // Up to `want` (> 0) literal bytes into dst; *got receives how many: kReady with *got > 0, or
  // kNeedInput with none.
  Status ReadLiterals(PatchInput& in, uint8_t* dst, uint64_t want, uint64_t* got);
  // After kEnd: kEnd once channel 1 has ended with every byte used and no input is left over.
  Status Finish(PatchInput& in);

  uint64_t cur() const { return cur_; }

 private:
  struct Buffer {
    uint8_t* data = nullptr;
    uint64_t cap = 0, rd = 0, wr = 0;
    uint64_t unread() const { return wr - rd; }
    // Room for n more bytes behind wr: drops what was read, then grows. false when out of memory.
    bool Reserve(uint64_t n);
    void Free();
  };
  struct Channel {
    CodecStream codec;
    bool decoder = false;     // the decoder exists
    bool lastStaged = false;  // the channel's last block has been read
    bool lastEmpty = false;   // ... and it had no payload
    bool zerosFed = false;
    bool ended = false;       // nothing more comes out of this channel
    bool fresh = false;       // a block of this channel was read since the flag was cleared
    Buffer staged;            // compressed payload not yet decoded
    Buffer decoded;           // decoded bytes not yet used (channel 0)
  };
  enum class Stage { kHeader, kPayload };

  Status Fail();
  // Decodes up to `room` bytes of channel c into dst. kReady with *got > 0; kNeedInput when the
  // channel needs more blocks; kEnd when it has ended.
  Status Produce(int c, uint8_t* dst, uint64_t room, uint64_t* got);
  // Produce() that reads blocks from `in` as the channel needs them.
  Status Pull(PatchInput& in, int c, uint8_t* dst, uint64_t room, uint64_t* got);
  // One step of the block machine over `in`. false on a damaged stream or exhausted memory.
  bool Step(PatchInput& in);
  bool StartBlock();

  Channel ch_[2];
  Stage stage_ = Stage::kHeader;
  uint8_t header_[kOldHeaderSize];
  uint32_t headerHave_ = 0, headerNeed_ = 1;
  int block_ = 0;  // channel of the block being read
  bool blockLast_ = false;
  uint64_t remaining_ = 0;  // payload bytes of the block still to come
  uint64_t cur_ = 0;
  bool failed_ = false;
};

}  // namespace ksw::patch
