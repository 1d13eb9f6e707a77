#include "core/codec/block_stream.h"

#include <algorithm>
#include <cstring>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/codec/block_backend.h"

namespace {

constexpr char kMagic[7] = {'F', 'a', 's', 't', 'L', 'Z', 0};

// Blocks of 64 bytes or less are never given to the backend.
constexpr uint32_t kSmallestCompressedBlock = 65;

// Text of each failure, kept in stream->message.
constexpr const char* kBadBlockSize = "block size is invalid";
constexpr const char* kNoMemory = "memory exhausted";
constexpr const char* kInvalidInput = "invalid input";
constexpr const char* kInvalidOutput = "invalid output";
constexpr const char* kBadMagic = "corrupted compressed stream (bad magic)";
constexpr const char* kBadType = "corrupted compressed stream (illegal block type)";
constexpr const char* kBlockTooLarge = "block size too large";
constexpr const char* kBadDecodedSize = "corrupted compressed stream (illegal decompressed size)";
constexpr const char* kBadStoredSize = "corrupted compressed stream (illegal stream size)";
constexpr const char* kUndecodable = "unable to decompress block stream";
constexpr const char* kUnexpectedEof = "unexpected EOF";
constexpr const char* kNoBackend = "block backend not in this build";

}  // namespace

struct BlockStreamState {
  char ident[8];  // "FastLZ", 1, 0: marks a live state
  int32_t mode;   // kBlockStreamDecompress, or the compression level 0..9
  uint8_t header[kBlockHeaderSize];
  uint32_t headerFill;
  uint32_t blockSize;
  uint32_t blockType;    // decompression: type of the block being read
  uint32_t storedSize;   // decompression: stored size of the block being read
  uint32_t decodedSize;  // decompression: its decoded size
  uint8_t* inBuf;        // compression: a block being gathered; decompression: a block's data being gathered
  uint8_t* outBuf;       // header and data (or decoded bytes) waiting for output room
  uint32_t bufferSize;   // of each block buffer: block size + block size / 10 + 32
  uint32_t inFill;
  uint32_t outPending;
  uint32_t outRead;
  int backendId;
  const ksw::BlockBackend* backend;
  void* scratch;  // the backend's scratch memory for this direction, allocated at first use
  uint32_t scratchSize;
  uint32_t ended;  // compression: end marker produced; decompression: end marker read
  int32_t error;   // first failure; the stream then only repeats it
};

namespace {

void* Allocate(BlockStream* s, uint32_t size) {
  return s->allocFunc ? s->allocFunc(s->opaque, 1, size) : ZtkMalloc(size);
}
void Release(BlockStream* s, void* block) {
  if (!block) return;
  if (s->freeFunc) {
    s->freeFunc(s->opaque, block);
  } else {
    ZtkFree(block);
  }
}

int Fail(BlockStream* s, int result, const char* message) {
  s->message = message;
  if (s->state) s->state->error = result;
  return result;
}

void TakeInput(BlockStream* s, uint32_t n) {
  if (!n) return;
  s->next_in += n;
  s->avail_in -= n;
  s->total_in += n;
}
void PutOutput(BlockStream* s, uint32_t n) {
  if (!n) return;
  s->next_out += n;
  s->avail_out -= n;
  s->total_out += n;
}

// Delivers bytes waiting in the output block buffer; true when none are left.
bool Deliver(BlockStream* s, BlockStreamState* st, bool* progress) {
  const uint32_t n = std::min(st->outPending - st->outRead, s->avail_out);
  if (n) {
    std::memcpy(s->next_out, st->outBuf + st->outRead, n);
    st->outRead += n;
    PutOutput(s, n);
    *progress = true;
  }
  if (st->outRead < st->outPending) return false;
  st->outRead = st->outPending = 0;
  return true;
}

bool EnsureScratch(BlockStream* s, BlockStreamState* st) {
  const uint32_t need = st->mode == kBlockStreamDecompress ? st->backend->decompressScratchBytes
                                                            : st->backend->compressScratchBytes;
  if (need <= st->scratchSize) return true;
  Release(s, st->scratch);
  st->scratchSize = 0;
  st->scratch = Allocate(s, need);
  if (!st->scratch) return false;
  st->scratchSize = need;
  return true;
}

// Frames one block of n bytes (or the end marker when src is NULL) into the window when it has room
// for the worst case, else into the output block buffer.
void EmitBlock(BlockStream* s, BlockStreamState* st, const uint8_t* src, uint32_t n) {
  const uint64_t worstCase = uint64_t(n) + n / 10 + 66;
  const bool direct = s->avail_out >= worstCase;
  uint8_t* dst = direct ? s->next_out : st->outBuf;
  const uint32_t room = direct ? s->avail_out : st->bufferSize;
  uint32_t type = kBlockTypeStored;
  uint32_t stored = n;
  if (!src) {
    type = kBlockTypeCompressed;  // the end marker: an empty compressed block
  } else if (n >= kSmallestCompressedBlock) {
    const uint32_t m = st->backend->compress(st->mode, src, n, dst + kBlockHeaderSize, room - kBlockHeaderSize,
                                             st->scratch);
    // Only a result that is not empty and smaller than the block is kept; anything else is stored.
    if (m > 0 && m < n) {
      type = kBlockTypeCompressed;
      stored = m;
    }
  }
  if (type == kBlockTypeStored && n) std::memcpy(dst + kBlockHeaderSize, src, n);
  WriteBlockStreamHeader(dst, type, st->blockSize, stored, src ? n : 0);
  const uint32_t total = kBlockHeaderSize + stored;
  if (direct) {
    PutOutput(s, total);
  } else {
    st->outPending = total;
    st->outRead = 0;
  }
}

int CompressStep(BlockStream* s, BlockStreamState* st, int flush) {
  if (!EnsureScratch(s, st)) return Fail(s, -4, kNoMemory);
  bool progress = false;
  for (;;) {
    if (!Deliver(s, st, &progress)) break;
    if (st->ended) return 1;
    const uint32_t missing = st->blockSize - st->inFill;
    if (st->inFill == 0 && s->avail_in >= st->blockSize) {
      // A whole block in the caller's window: compressed straight from it.
      EmitBlock(s, st, s->next_in, st->blockSize);
      TakeInput(s, st->blockSize);
      progress = true;
      continue;
    }
    if (s->avail_in >= missing) {
      std::memcpy(st->inBuf + st->inFill, s->next_in, missing);
      TakeInput(s, missing);
      EmitBlock(s, st, st->inBuf, st->blockSize);
      st->inFill = 0;
      progress = true;
      continue;
    }
    // Less than a block in all.
    if (flush == 0 || st->inFill > 0) {
      if (s->avail_in) {
        std::memcpy(st->inBuf + st->inFill, s->next_in, s->avail_in);
        st->inFill += s->avail_in;
        TakeInput(s, s->avail_in);
        progress = true;
      }
      if (flush == 0) break;
    }
    // A flush: the bytes so far form the block.
    if (s->avail_in) {
      const uint32_t n = s->avail_in;
      EmitBlock(s, st, s->next_in, n);
      TakeInput(s, n);
      progress = true;
      continue;
    }
    if (st->inFill) {
      EmitBlock(s, st, st->inBuf, st->inFill);
      st->inFill = 0;
      progress = true;
      continue;
    }
    if (flush == 4) {
      EmitBlock(s, st, nullptr, 0);
      st->ended = 1;
      progress = true;
      continue;
    }
    break;
  }
  return progress ? 0 : -5;
}

// Checks a gathered header and takes the block's sizes; 0, 1 for the end marker, or a failure.
int ParseHeader(BlockStream* s, BlockStreamState* st) {
  uint32_t type, blockSize, stored, decoded;
  ReadBlockStreamHeader(st->header, &type, &blockSize, &stored, &decoded);
  if (type == kBlockTypeInvalid) return Fail(s, -3, kBadMagic);
  if (stored == 0 && decoded == 0) return 1;
  if (type != kBlockTypeStored && type != kBlockTypeCompressed) return Fail(s, -6, kBadType);
  if (blockSize > st->blockSize) return Fail(s, -6, kBlockTooLarge);
  const uint32_t limit = st->blockSize + st->blockSize / 10 + 32;
  if (decoded > limit) return Fail(s, -6, kBadDecodedSize);
  if (stored > limit) return Fail(s, -6, kBadStoredSize);
  st->blockType = type;
  st->storedSize = stored;
  st->decodedSize = decoded;
  return 0;
}

int DecompressStep(BlockStream* s, BlockStreamState* st, int flush) {
  if (!EnsureScratch(s, st)) return Fail(s, -4, kNoMemory);
  bool progress = false;
  for (;;) {
    if (!Deliver(s, st, &progress)) break;
    if (st->ended) return 1;
    if (st->headerFill < kBlockHeaderSize) {
      const uint32_t n = std::min(kBlockHeaderSize - st->headerFill, s->avail_in);
      if (n) {
        std::memcpy(st->header + st->headerFill, s->next_in, n);
        st->headerFill += n;
        TakeInput(s, n);
        progress = true;
      }
      if (st->headerFill < kBlockHeaderSize) break;
      const int r = ParseHeader(s, st);
      if (r < 0) return r;
      if (r == 1) {
        st->ended = 1;
        return 1;
      }
      st->inFill = 0;
    }
    // The block's data: straight from the window when it is all there, else gathered.
    const uint8_t* src;
    bool fromWindow = false;
    if (st->inFill == 0 && s->avail_in >= st->storedSize) {
      src = s->next_in;
      fromWindow = true;
    } else {
      const uint32_t n = std::min(st->storedSize - st->inFill, s->avail_in);
      if (n) {
        std::memcpy(st->inBuf + st->inFill, s->next_in, n);
        st->inFill += n;
        TakeInput(s, n);
        progress = true;
      }
      if (st->inFill < st->storedSize) break;
      src = st->inBuf;
    }
    const uint32_t decoded = st->decodedSize;
    const bool direct = s->avail_out >= decoded;
    uint8_t* dst = direct ? s->next_out : st->outBuf;
    uint32_t produced;
    if (st->blockType == kBlockTypeStored) {
      // A stored block cannot decode to more than it stores; one that announces fewer bytes than it
      // stores decodes to nothing.
      if (decoded > st->storedSize) return Fail(s, -2, kUndecodable);
      produced = decoded < st->storedSize ? 0 : decoded;
      if (produced) std::memcpy(dst, src, produced);
    } else {
      const int64_t r = st->backend->decompress(src, st->storedSize, dst, decoded, st->scratch);
      if (r != int64_t(decoded)) return Fail(s, -2, kUndecodable);
      produced = decoded;
    }
    if (fromWindow) TakeInput(s, st->storedSize);
    if (direct) {
      PutOutput(s, produced);
    } else {
      st->outPending = produced;
      st->outRead = 0;
    }
    progress = true;
    st->headerFill = 0;
    st->inFill = 0;
  }
  if (flush == 4 && s->avail_in == 0 && !st->ended && st->outPending == 0) return Fail(s, -5, kUnexpectedEof);
  return progress ? 0 : -5;
}

}  // namespace

int BlockSizeCode(uint32_t size) {
  if (size < kBlockStreamMinBlock || size > kBlockStreamMaxBlock || (size & (size - 1)) != 0) return -1;
  return __builtin_ctz(size) - 10;
}

int WriteBlockStreamHeader(uint8_t* dst, uint32_t type, uint32_t blockSize, uint32_t storedSize,
                           uint32_t decodedSize) {
  std::memcpy(dst, kMagic, 7);
  const int code = BlockSizeCode(blockSize);
  dst[7] = uint8_t((type & 0xF0) | uint32_t(code < 0 ? 0 : code));
  ksw::StoreU32(dst + 8, storedSize);
  ksw::StoreU32(dst + 12, decodedSize);
  return int(kBlockHeaderSize);
}

void ReadBlockStreamHeader(const uint8_t* src, uint32_t* type, uint32_t* blockSize, uint32_t* storedSize,
                           uint32_t* decodedSize) {
  if (std::memcmp(src, kMagic, 7) != 0) {
    *type = kBlockTypeInvalid;
    *blockSize = *storedSize = *decodedSize = 0;
    return;
  }
  *type = src[7] & 0xF0u;
  *blockSize = 1u << ((src[7] & 0x0Fu) + 10);
  *storedSize = ksw::LoadU32(src + 8);
  *decodedSize = ksw::LoadU32(src + 12);
}

int BlockStreamInit(BlockStream* stream, uint32_t blockSize) {
  if (!stream) return -2;
  stream->state = nullptr;
  if (BlockSizeCode(blockSize) < 0) {
    stream->message = kBadBlockSize;
    return -2;
  }
  auto* st = static_cast<BlockStreamState*>(Allocate(stream, sizeof(BlockStreamState)));
  if (!st) {
    stream->message = kNoMemory;
    return -4;
  }
  std::memset(st, 0, sizeof *st);
  std::memcpy(st->ident, "FastLZ\1", 8);
  st->blockSize = blockSize;
  st->bufferSize = blockSize + blockSize / 10 + 32;
  st->backendId = kBlockBackendFastlz;
  st->backend = ksw::FindBlockBackend(kBlockBackendFastlz);
  st->inBuf = static_cast<uint8_t*>(Allocate(stream, st->bufferSize));
  st->outBuf = static_cast<uint8_t*>(Allocate(stream, st->bufferSize));
  stream->state = st;
  if (!st->inBuf || !st->outBuf) {
    BlockStreamEnd(stream);
    stream->message = kNoMemory;
    return -4;
  }
  stream->message = nullptr;
  stream->total_in = stream->total_out = 0;
  return 0;
}

int BlockStreamSetBackend(BlockStream* stream, int backend) {
  if (!stream || !stream->state) return -2;
  const ksw::BlockBackend* found = ksw::FindBlockBackend(backend);
  if (!found) {
    stream->message = kNoBackend;
    return -6;
  }
  BlockStreamState* st = stream->state;
  if (st->backend != found) {
    Release(stream, st->scratch);
    st->scratch = nullptr;
    st->scratchSize = 0;
  }
  st->backendId = backend;
  st->backend = found;
  return 0;
}

int BlockStreamSetMode(BlockStream* stream, int mode) {
  if (!stream || !stream->state) return -2;
  stream->state->mode = mode == kBlockStreamDecompress ? mode : (mode < 0 || mode > 9 ? 9 : mode);
  return 0;
}

int BlockStreamStep(BlockStream* stream, int flush) {
  if (!stream || !stream->state) return -2;
  BlockStreamState* st = stream->state;
  if (st->error) return st->error;
  if (!stream->next_in && stream->avail_in) return Fail(stream, -2, kInvalidInput);
  if (!stream->next_out && stream->avail_out) return Fail(stream, -2, kInvalidOutput);
  if (!st->backend) return Fail(stream, -6, kNoBackend);
  return st->mode == kBlockStreamDecompress ? DecompressStep(stream, st, flush) : CompressStep(stream, st, flush);
}

int BlockStreamProcess(BlockStream* stream, int flush) {
  if (!stream) return -2;
  const uint32_t inBefore = stream->total_in;
  const uint32_t outBefore = stream->total_out;
  int r = BlockStreamStep(stream, flush);
  if (r == 0 && flush != 0 && stream->total_out == outBefore && stream->total_in != inBefore) {
    const int again = BlockStreamStep(stream, flush);
    if (again != -5) r = again;  // the first step made progress
  }
  return r;
}

int BlockStreamEnd(BlockStream* stream) {
  if (!stream) return -2;
  BlockStreamState* st = stream->state;
  if (st) {
    Release(stream, st->inBuf);
    Release(stream, st->outBuf);
    Release(stream, st->scratch);
    Release(stream, st);
    stream->state = nullptr;
  }
  return 0;
}
