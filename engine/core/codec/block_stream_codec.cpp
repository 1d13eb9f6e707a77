/*
 * Joins the block stream to CodecStream: a method byte maps to a backend and block size, SetUp
 * builds a BlockCodecState around a BlockStream, and the process and end callbacks installed by
 * SetEncoder or SetDecoder all run through Run and EndBlockStream. Encoder and decoder differ only
 * in the mode given to SetUp and in their failure codes.
 */
#include "core/codec/block_stream_codec.h"

#include "core/codec/block_backend.h"
#include "core/codec/block_stream.h"
#include "core/codec/codec_families.h"
#include "core/codec/codec_internal.h"

using namespace ksw::codec;

namespace ksw {

// Each family owns kBlockSizeCount consecutive method bytes from its first, and the offset into
// that run picks the size: kMethodFastlzBlocks + 1 gives offset 1, the FastLZ backend and 1 << 18
// bytes.
bool BlockStreamMethodByte(uint32_t methodByte, int* backend, uint32_t* blockSize) {
  struct Family {
    uint32_t firstMethodByte;
    int backend;
  };
  static constexpr Family kFamilies[] = {
      {codec::kMethodFastlzBlocks, kBlockBackendFastlz},
      {codec::kMethodLzfseBlocks, kBlockBackendLzfse},
      {codec::kMethodLz4Blocks, kBlockBackendLz4},
  };
  static constexpr uint32_t kSizes[codec::kBlockSizeCount] = {1u << 16, 1u << 18, 1u << 20};
  for (const Family& f : kFamilies) {
    // The >= test comes first so the unsigned subtraction cannot wrap for a byte below the
    // family's first.
    if (methodByte >= f.firstMethodByte && methodByte - f.firstMethodByte < codec::kBlockSizeCount) {
      *backend = f.backend;
      *blockSize = kSizes[methodByte - f.firstMethodByte];
      return true;
    }
  }
  return false;
}

}  // namespace ksw

namespace {

struct BlockCodecState {
  StateBase base;
  BlockStream bs;
};

// Texts for a backend that is not part of this build.
const char* MissingBackendText(int backend) {
  switch (backend) {
    case kBlockBackendFastlz: return "this build has no FastLZ codec";
    case kBlockBackendLzfse: return "this build has no LZFSE codec";
    default: return "this build has no such block codec";
  }
}

// Sets up the block stream in a fresh state; 0, or -1 / -4 with the text set.
int SetUp(CodecStream* s, int backend, uint32_t blockSize, int mode) {
  BlockCodecState* st = NewState<BlockCodecState>(s);
  if (!st) {
    SetErrorText("block stream out of memory");
    return -4;
  }
  // The backend is checked here with its own text; the results of BlockStreamSetMode and
  // BlockStreamSetBackend below are not examined.
  if (!ksw::FindBlockBackend(backend)) {
    SetErrorText(MissingBackendText(backend));
    FreeState(s);
    return -1;
  }
  // Every BlockStreamInit failure, including -2 for a bad block size, becomes -4 with the block
  // stream's message.
  if (BlockStreamInit(&st->bs, blockSize) != 0) {
    SetErrorText(st->bs.message);
    FreeState(s);
    return -4;
  }
  BlockStreamSetMode(&st->bs, mode);
  BlockStreamSetBackend(&st->bs, backend);
  return 0;
}

// Runs the block stream's process step while it makes progress and both windows have room. Totals
// are accumulated from each step's movement (the block stream's own totals are 32 bits).
int Run(CodecStream* s, int flush) {
  BlockStream& bs = StateOf<BlockCodecState>(s)->bs;
  int r;
  do {
    // The windows are copied in on every pass, since Advance moves the CodecStream and not bs.
    bs.next_in = s->next_in;
    bs.avail_in = s->avail_in;
    bs.next_out = s->next_out;
    bs.avail_out = s->avail_out;
    r = BlockStreamProcess(&bs, flush);
    // Movement is the drop in each avail: 100 bytes offered with 40 left afterwards is 60
    // consumed.
    Advance(s, s->avail_in - bs.avail_in, s->avail_out - bs.avail_out);
  } while (r == 0 && s->avail_in && s->avail_out);
  // kCodecBufError only means no progress was possible, so it sets no error text.
  if (r < 0 && r != kCodecBufError && bs.message) SetErrorText(bs.message);
  return r;
}

int EndBlockStream(CodecStream* s) {
  BlockCodecState* st = StateOf<BlockCodecState>(s);
  return st ? BlockStreamEnd(&st->bs) : 0;
}

}  // namespace

int BlockStreamEncodeInit(CodecStream* stream, int level, uint32_t methodByte) {
  ClearErrorText();
  int backend;
  uint32_t blockSize;
  if (!ksw::BlockStreamMethodByte(methodByte, &backend, &blockSize)) {
    SetErrorText("not a block stream method byte");
    return -1;
  }
  if (level < 0 || level > 9) level = 9;
  // SetUp's -4 is folded into -1 here, while the decoder below reports every failure as -4.
  if (SetUp(stream, backend, blockSize, level) != 0) return -1;
  SetEncoder(stream, BlockStreamEncodeProcess, BlockStreamEncodeEnd, methodByte);
  return 0;
}

int BlockStreamEncodeProcess(CodecStream* stream, int flush) { return Run(stream, flush); }
int BlockStreamEncodeEnd(CodecStream* stream) { return EndBlockStream(stream); }

int BlockStreamDecodeInit(CodecStream* stream, int backend, uint32_t blockSize) {
  if (SetUp(stream, backend, blockSize, kBlockStreamDecompress) != 0) return -4;
  SetDecoder(stream, BlockStreamDecodeProcess, BlockStreamDecodeEnd);
  return 0;
}

int BlockStreamDecodeProcess(CodecStream* stream, int flush) { return Run(stream, flush); }
int BlockStreamDecodeEnd(CodecStream* stream) { return EndBlockStream(stream); }
