/*
 * Turns a framed patch stream into the target. Step and StartBlock parse block headers of two
 * forms and stage each payload in its channel's buffer. Produce runs that channel's decoder over
 * the staged bytes on demand, and Pull reads further blocks until the wanted channel gets one.
 * NextInstruction decodes channel 0 into instructions and advances cur_, ReadLiterals draws insert
 * bytes from channel 1, and Finish checks that both channels and the input are used up. The C
 * interface wraps one reader in an ApplyDifState whose Work loop serves open copies from the first
 * reference buffer and open inserts from channel 1, then fetches the next instruction.
 */
#include "core/patch/patch_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"

namespace ksw::patch {
namespace {

// Starting capacity of a buffer that Reserve grows by doubling; for example, needing 40000 bytes
// in an empty buffer grows it 16384, then 32768, then 65536.
constexpr uint64_t kBufferStart = 16 * 1024;
constexpr uint64_t kDecodeChunk = 16 * 1024;  // instruction bytes decoded ahead at most
// Calls in a row that neither consume nor produce while staged bytes wait; past this count Produce
// fails instead of looping forever.
constexpr int kMaxIdleCodecCalls = 8;
// Fed to a decoder whose last block's payload is used up before it reported the end of its stream.
constexpr uint8_t kZeros[4] = {0, 0, 0, 0};

}  // namespace

bool PatchStreamReader::Buffer::Reserve(uint64_t n) {
  if (cap - wr >= n) return true;
  // Compaction comes before growth, because moving the unread bytes to the front may free enough
  // room; with cap 100, rd 60, wr 90 and n 50, wr becomes 30 and 70 bytes are free.
  if (rd > 0) {
    std::memmove(data, data + rd, wr - rd);
    wr -= rd;
    rd = 0;
    if (cap - wr >= n) return true;
  }
  uint64_t want, grown = cap ? cap : kBufferStart;
  // The needed size is wr + n, and both the sum and the doubling fail rather than wrap on
  // overflow.
  if (!CheckedAdd(wr, n, &want)) return false;
  while (grown < want) {
    if (!CheckedMul<uint64_t>(grown, 2, &grown)) return false;
  }
  uint8_t* p = static_cast<uint8_t*>(ZtkRealloc(data, grown));
  if (!p) return false;
  // data and cap change only after the allocation succeeded.
  data = p;
  cap = grown;
  return true;
}

void PatchStreamReader::Buffer::Free() {
  ZtkFree(data);
  *this = Buffer();
}

int PatchStreamReader::Init() {
  // End runs first so a reused reader releases its decoders and buffers before starting over.
  End();
  stage_ = Stage::kHeader;
  headerHave_ = 0;
  // One byte is asked for first because only the first header byte tells the header's form and so
  // its full length.
  headerNeed_ = 1;
  remaining_ = 0;
  cur_ = 0;
  failed_ = false;
  return 0;
}

void PatchStreamReader::End() {
  // Both buffers are freed and every channel is reset to defaults, so End can run twice, as it
  // does from Init and the destructor.
  for (Channel& c : ch_) {
    if (c.decoder) CodecStreamDecodeEnd(&c.codec);
    c.staged.Free();
    c.decoded.Free();
    c = Channel();
  }
}

PatchStreamReader::Status PatchStreamReader::Fail() {
  failed_ = true;
  return Status::kError;
}

bool PatchStreamReader::StartBlock() {
  const uint8_t h = header_[0];
  int c;
  bool last, newForm, methodByte = false;
  uint64_t size = 0;
  // New-form headers carry the channel in the low two bits and a little-endian size of
  // NewFormSizeWidth bytes; old-form headers hold a 32-bit word with channel and last flag, then a
  // 32-bit size.
  if (IsNewFormHeader(h)) {
    c = h & 3;
    last = (h & kHeaderLast) != 0;
    methodByte = (h & kHeaderMethodByte) != 0;
    newForm = true;
    const size_t width = NewFormSizeWidth(h);
    // With width 2 and size bytes 0x34 0x12, size becomes 0x1234.
    for (size_t i = 0; i < width; ++i) size |= uint64_t(header_[1 + i]) << (8 * i);
  } else {
    const uint32_t word = LoadU32(header_);
    const uint32_t channel = word & kOldChannelMask;
    if (channel > 1) return false;
    c = int(channel);
    last = (word & kOldLastMask) != 0;
    newForm = false;
    size = LoadU32(header_ + 4);
  }
  headerHave_ = 0;
  headerNeed_ = 1;
  // New-form headers can name channels 2 and 3, which are rejected here.
  if (c > 1) return false;
  Channel& ch = ch_[c];
  if (ch.lastStaged) return false;  // a block after the channel's last one
  ch.fresh = true;
  // An empty block changes only flags; as a last block it marks the channel as closed by an empty
  // block, which Produce treats as the end of its stream.
  if (size == 0) {
    if (last) ch.lastStaged = ch.lastEmpty = true;
    return true;
  }
  if (!ch.decoder) {
    // The channel's first block with data fixes its codec.
    std::memset(&ch.codec, 0, sizeof(ch.codec));
    // A method byte lets the decoder choose the format; otherwise the new form uses raw inflate
    // and the old form zlib inflate.
    const int r = methodByte ? CodecStreamInitAutoDecode(&ch.codec)
                  : newForm  ? CodecStreamInitRawInflate(&ch.codec)
                             : CodecStreamInitZlibInflate(&ch.codec);
    if (r != 0) return false;
    ch.decoder = true;
  }
  block_ = c;
  blockLast_ = last;
  remaining_ = size;
  stage_ = Stage::kPayload;
  return true;
}

bool PatchStreamReader::Step(PatchInput& in) {
  if (stage_ == Stage::kHeader) {
    // The header length is worked out when its first byte arrives, since a header may be split
    // over several calls.
    if (headerHave_ == 0) headerNeed_ = IsNewFormHeader(*in.next) ? 1 + NewFormSizeWidth(*in.next) : kOldHeaderSize;
    const uint32_t take = std::min<uint32_t>(in.avail, headerNeed_ - headerHave_);
    std::memcpy(header_ + headerHave_, in.next, take);
    headerHave_ += take;
    in.next += take;
    in.avail -= take;
    in.total += take;
    // True while the header is still incomplete; once complete, StartBlock decides.
    return headerHave_ < headerNeed_ || StartBlock();
  }
  // Payload: staged for the channel's decoder.
  Channel& ch = ch_[block_];
  // At most remaining_ bytes are taken, so input behind this payload stays for the next header.
  const uint32_t n = uint32_t(std::min<uint64_t>(in.avail, remaining_));
  if (!ch.staged.Reserve(n)) return false;
  std::memcpy(ch.staged.data + ch.staged.wr, in.next, n);
  ch.staged.wr += n;
  in.next += n;
  in.avail -= n;
  in.total += n;
  remaining_ -= n;
  // fresh tells Pull that this channel received new bytes.
  ch.fresh = true;
  if (remaining_ == 0) {
    stage_ = Stage::kHeader;
    // lastStaged is set only after the last block's payload is fully staged, so Produce never
    // takes a partial payload as the end.
    if (blockLast_) ch.lastStaged = true;
  }
  return true;
}

PatchStreamReader::Status PatchStreamReader::Produce(int c, uint8_t* dst, uint64_t room, uint64_t* got) {
  Channel& ch = ch_[c];
  *got = 0;
  if (ch.ended) return Status::kEnd;
  if (!ch.decoder) {
    if (!ch.lastStaged) return Status::kNeedInput;
    ch.ended = true;  // a channel that never carried data
    return Status::kEnd;
  }
  CodecStream& s = ch.codec;
  int idle = 0;
  for (;;) {
    // Both windows are capped at 32 bits for the codec, and the loop passes any remainder in later
    // rounds.
    const uint32_t inAvail = uint32_t(std::min<uint64_t>(ch.staged.unread(), UINT32_MAX));
    const uint32_t outAvail = uint32_t(std::min<uint64_t>(room - *got, UINT32_MAX));
    // With nothing ever staged the codec still gets a valid pointer, with zero bytes available.
    s.next_in = ch.staged.data ? ch.staged.data + ch.staged.rd : kZeros;
    s.avail_in = inAvail;
    s.next_out = dst + *got;
    s.avail_out = outAvail;
    const int r = CodecStreamDecode(&s, kCodecSyncFlush);
    const uint32_t used = inAvail - s.avail_in, made = outAvail - s.avail_out;
    ch.staged.rd += used;
    *got += made;
    if (r == kCodecStreamEnd) {
      ch.ended = true;
      ch.staged.rd = ch.staged.wr;  // bytes behind the end of the stream are not used
      return *got ? Status::kReady : Status::kEnd;
    }
    // Any result other than progress is a damaged stream, except "no progress possible" (-5).
    if (r != kCodecOk && r != kCodecBufError) return Fail();
    if (*got == room) return Status::kReady;
    // Progress resets the idle count and decoding continues into the room left.
    if (used || made) {
      idle = 0;
      continue;
    }
    // No progress with room left: the decoder wants more input.
    if (ch.staged.unread() > 0) {
      if (++idle > kMaxIdleCodecCalls) return Fail();
      continue;
    }
    // Partial output is returned before more blocks are asked for.
    if (*got > 0) return Status::kReady;
    if (!ch.lastStaged) return Status::kNeedInput;
    // The channel's last block is used up and its stream has not ended.
    if (ch.lastEmpty) {
      ch.ended = true;  // closed by an empty last block: that alone ends it
      return Status::kEnd;
    }
    // Four zero bytes are appended once per channel, giving a decoder stopped short of its end a
    // chance to finish; needing them a second time fails.
    if (ch.zerosFed || !ch.staged.Reserve(sizeof(kZeros))) return Fail();
    std::memcpy(ch.staged.data + ch.staged.wr, kZeros, sizeof(kZeros));
    ch.staged.wr += sizeof(kZeros);
    ch.zerosFed = true;
  }
}

PatchStreamReader::Status PatchStreamReader::Pull(PatchInput& in, int c, uint8_t* dst, uint64_t room, uint64_t* got) {
  for (;;) {
    const Status s = Produce(c, dst, room, got);
    if (s != Status::kNeedInput) return s;
    // Read blocks until one of this channel arrives.
    ch_[c].fresh = false;
    while (!ch_[c].fresh) {
      if (in.avail == 0) return Status::kNeedInput;
      if (!in.next || !Step(in)) return Fail();
    }
  }
}

PatchStreamReader::Status PatchStreamReader::NextInstruction(PatchInput& in, Instruction* ins) {
  if (failed_) return Status::kError;
  Buffer& d = ch_[kChannelInstructions].decoded;
  for (;;) {
    size_t size = 0;
    // kNeedMore means the buffered bytes stop inside an instruction, so more channel 0 output, at
    // most kDecodeChunk bytes, is decoded behind them and decoding is retried.
    switch (DecodeInstruction(d.data + d.rd, size_t(d.unread()), cur_, ins, &size)) {
      case DecodeStatus::kOk:
        d.rd += size;
        // cur_ is advanced past the instruction, and a failure there ends the stream as damaged.
        if (!AdvanceExpected(*ins, &cur_)) return Fail();
        return Status::kReady;
      case DecodeStatus::kBadCode:
        std::fputs("bad code\n", stdout);
        return Fail();
      case DecodeStatus::kBadForm:
        return Fail();
      case DecodeStatus::kNeedMore:
        break;
    }
    if (!d.Reserve(kDecodeChunk)) return Fail();
    uint64_t got = 0;
    const Status s = Pull(in, kChannelInstructions, d.data + d.wr, std::min(d.cap - d.wr, kDecodeChunk), &got);
    if (s == Status::kReady) {
      d.wr += got;
      continue;
    }
    if (s == Status::kEnd) return d.unread() == 0 ? Status::kEnd : Fail();  // ended inside an instruction
    return s;
  }
}

PatchStreamReader::Status PatchStreamReader::ReadLiterals(PatchInput& in, uint8_t* dst, uint64_t want,
                                                          uint64_t* got) {
  *got = 0;
  if (failed_) return Status::kError;
  const Status s = Pull(in, kChannelLiterals, dst, want, got);
  if (s == Status::kEnd) return Fail();  // an insert beyond the end of channel 1
  return s;
}

PatchStreamReader::Status PatchStreamReader::Finish(PatchInput& in) {
  if (failed_) return Status::kError;
  uint8_t probe;
  uint64_t got = 0;
  // A one-byte probe of channel 1 returns kEnd only when the literal stream has ended with nothing
  // left over.
  const Status s = Pull(in, kChannelLiterals, &probe, 1, &got);
  if (s == Status::kReady) return Fail();  // literals nobody asked for
  if (s != Status::kEnd) return s;
  // Input that no block can take.
  if (in.avail != 0 || stage_ != Stage::kHeader || headerHave_ != 0) return Fail();
  return Status::kEnd;
}

}  // namespace ksw::patch

// ---- the reader's C interface ------------------------------------------------------------------
using ksw::patch::kPatchError;
using ksw::patch::PatchStreamReader;

// copyLeft with copySource, and insertLeft, keep an open copy or insert across calls, so output
// can stop at any byte.
struct ApplyDifState {
  PatchStreamReader reader;
  // 1 is the Adler-32 starting value.
  uint32_t adler = 1;
  uint64_t copyLeft = 0, copySource = 0;
  uint64_t insertLeft = 0;
  bool channel0Ended = false;
  bool awaitingInput = false;  // the last call returned 0 with output room: it needs input
  bool failed = false;
};

int ApplyDifInit(ApplyDifContext* ctx) { return ApplyDifInitEx(ctx, 0); }

int ApplyDifInitEx(ApplyDifContext* ctx, uint32_t wantChecksum) {
  if (!ctx) return kPatchError;
  ctx->next_in = nullptr;
  ctx->avail_in = 0;
  ctx->total_in = 0;
  ctx->next_out = nullptr;
  ctx->avail_out = 0;
  ctx->total_out = 0;
  ctx->checksum = wantChecksum ? 1 : 0;
  ctx->state = nullptr;
  void* mem = ZtkMalloc(sizeof(ApplyDifState));
  if (!mem) return kPatchError;
  // Placement new on ZtkMalloc memory, so teardown calls the destructor explicitly before ZtkFree.
  ApplyDifState* st = new (mem) ApplyDifState();
  if (st->reader.Init() != 0) {
    st->~ApplyDifState();
    ZtkFree(st);
    return kPatchError;
  }
  ctx->state = st;
  return 0;
}

namespace {

void Produced(ApplyDifContext* ctx, uint64_t n) {
  // The checksum must cover the bytes at next_out before the pointer moves past them.
  if (ctx->checksum) ctx->state->adler = ksw::patch::Adler32(ctx->state->adler, ctx->next_out, n);
  ctx->next_out += n;
  ctx->avail_out -= uint32_t(n);
  ctx->total_out += n;
}

int Work(ApplyDifContext* ctx, ksw::patch::PatchInput& in) {
  using Status = PatchStreamReader::Status;
  ApplyDifState* st = ctx->state;
  const uint8_t* ref = nullptr;
  uint64_t refSize = 0;
  // Without a usable first reference, refSize stays 0 and copies are range-checked against that.
  if (ctx->reference_count > 0 && ctx->references && ctx->references[0].data) {
    ref = ctx->references[0].data;
    refSize = ctx->references[0].size;
  }
  for (;;) {
    // An open copy, then an open insert, is drained before the next instruction is read, so
    // instructions apply strictly in stream order.
    if (st->copyLeft > 0) {
      if (ctx->avail_out == 0) return 0;
      if (!ctx->next_out) return kPatchError;
      const uint64_t n = std::min<uint64_t>(ctx->avail_out, st->copyLeft);
      std::memcpy(ctx->next_out, ref + st->copySource, n);
      st->copySource += n;
      st->copyLeft -= n;
      Produced(ctx, n);
      continue;
    }
    if (st->insertLeft > 0) {
      if (ctx->avail_out == 0) return 0;
      if (!ctx->next_out) return kPatchError;
      uint64_t got = 0;
      const Status s = st->reader.ReadLiterals(in, ctx->next_out, std::min<uint64_t>(ctx->avail_out, st->insertLeft), &got);
      if (s == Status::kError) return kPatchError;
      if (s == Status::kNeedInput) return 0;
      st->insertLeft -= got;
      Produced(ctx, got);
      continue;
    }
    if (st->channel0Ended) {
      const Status s = st->reader.Finish(in);
      // 1 only when both channels ended cleanly with no input left over.
      return s == Status::kEnd ? 1 : s == Status::kNeedInput ? 0 : kPatchError;
    }
    ksw::patch::Instruction ins;
    const Status s = st->reader.NextInstruction(in, &ins);
    if (s == Status::kNeedInput) return 0;
    if (s == Status::kError) return kPatchError;
    if (s == Status::kEnd) {
      st->channel0Ended = true;
      continue;
    }
    if (ins.copy) {
      if (!ksw::RangeWithin(ins.source, ins.length, refSize)) return kPatchError;  // outside the reference
      st->copySource = ins.source;
      st->copyLeft = ins.length;
    } else {
      st->insertLeft = ins.length;
    }
  }
}

}  // namespace

int DoApplyDifWork(ApplyDifContext* ctx) {
  if (!ctx || !ctx->state) return kPatchError;
  ApplyDifState* st = ctx->state;
  if (st->failed) return kPatchError;
  const bool offered = ctx->avail_in > 0;
  const uint64_t inBefore = ctx->total_in, outBefore = ctx->total_out;
  ksw::patch::PatchInput in{ctx->next_in, ctx->avail_in, ctx->total_in};
  int r = Work(ctx, in);
  ctx->next_in = in.next;
  ctx->avail_in = in.avail;
  ctx->total_in = in.total;
  if (r == 0) {
    // Asked for input and called again without any: the stream ends before it is complete.
    if (st->awaitingInput && !offered && ctx->total_in == inBefore && ctx->total_out == outBefore) r = kPatchError;
    // Recorded only when output room was left, so a return of 0 caused by full output is not taken
    // for a wait on input.
    st->awaitingInput = ctx->avail_out > 0;
  }
  // A failure is sticky: later calls return kPatchError at once.
  if (r < 0) st->failed = true;
  return r;
}

int CloseApplyDif(ApplyDifContext* ctx, uint32_t* adler) {
  if (!ctx) return kPatchError;
  ApplyDifState* st = ctx->state;
  int r = 0;
  // Asking for the checksum when it was not computed yields an error, but the state is still freed
  // below.
  if (adler) {
    if (ctx->checksum && st) {
      *adler = st->adler;
    } else {
      r = kPatchError;
    }
  }
  if (st) {
    st->~ApplyDifState();
    ZtkFree(st);
    ctx->state = nullptr;
  }
  return r;
}
