#include "core/patch/patch_reencoder.h"

#include <cstring>
#include <new>

#include "core/base/memory.h"
#include "core/patch/patch_stage.h"

namespace {

constexpr int kFailed = -101;
constexpr uint32_t kReencoderMagic = 0x52454E43;  // tells a re-encoder from a patch writer's state

struct Reencoder {
  uint32_t magic = kReencoderMagic;
  ksw::patch::PatchEncoder encoder;
  PatchStageInput input{};
  MakeDifContext* writer = nullptr;  // the record of the current call
  uint8_t ownPatch[64];              // the identical-file patch fed by the RamDif patch writer
  bool ownInput = false;
  bool awaitingInput = false;  // the last step stopped with output room left: it wanted input
  bool complete = false;
  bool failed = false;
};

Reencoder* Attached(MakeDifContext* writer) {
  if (!writer || !writer->state) return nullptr;
  Reencoder* r = reinterpret_cast<Reencoder*>(writer->state);
  return r->magic == kReencoderMagic ? r : nullptr;
}

void Destroy(Reencoder* r) {
  r->magic = 0;
  r->~Reencoder();
  ZtkFree(r);
}

void Deliver(Reencoder* r) {
  MakeDifContext* w = r->writer;
  const uint32_t n = r->encoder.Deliver(w->next_out, w->avail_out);
  w->next_out += n;
  w->avail_out -= n;
  w->total_out += n;
}

int SinkLiteral(void* object, const uint8_t* bytes, uint32_t length) {
  return static_cast<Reencoder*>(object)->encoder.EmitInsert(bytes, length) == 0 ? 0 : kFailed;
}

// The encoder's expected position is the sink's position: source + length after a copy.
int SinkCopy(void* object, uint64_t source, uint64_t length) {
  return static_cast<Reencoder*>(object)->encoder.EmitCopy(source, length) == 0 ? 0 : kFailed;
}

// Flag 0: hand out what is ready; pause while the window is full and bytes wait. Flag 1: finish both
// channels, then "not finished" (1) until every byte has been delivered.
int SinkEnd(void* object, uint32_t flag) {
  Reencoder* r = static_cast<Reencoder*>(object);
  Deliver(r);
  if (flag == 0) return r->writer->avail_out == 0 && r->encoder.pending() > 0 ? 1 : 0;
  if (!r->encoder.finished()) {
    if (r->encoder.Finish() != 0) return kFailed;
    Deliver(r);
  }
  return r->encoder.pending() > 0 ? 1 : 0;
}

int Open(MakeDifContext* writer, uint64_t announcedSize, RamDif* source, int32_t compressratio, int32_t sizestreamkb,
         const uint8_t* ownPatch, uint32_t ownSize) {
  if (!writer) return kFailed;
  writer->state = nullptr;
  void* raw = ZtkMalloc(sizeof(Reencoder));
  if (!raw) return kFailed;
  Reencoder* r = new (raw) Reencoder;
  const PatchSink sink{r, SinkLiteral, SinkCopy, SinkEnd, 16384};
  if (r->encoder.Init(compressratio, sizestreamkb) != 0 ||
      OpenPatchStage(&r->input, &sink, announcedSize, nullptr, source) != 0) {
    ClosePatchStage(r->input.stage, nullptr);
    Destroy(r);
    return kFailed;
  }
  if (ownPatch) {
    std::memcpy(r->ownPatch, ownPatch, ownSize);
    r->ownInput = true;
    r->input.next_in = r->ownPatch;
    r->input.avail_in = ownSize;
  }
  ClearMakeDifWindows(writer);
  writer->state = reinterpret_cast<MakeDifState*>(r);
  return 0;
}

}  // namespace

int OpenPatchReencoder(MakeDifContext* writer, uint64_t announcedSize, RamDif* source, int32_t compressratio,
                       int32_t sizestreamkb) {
  return Open(writer, announcedSize, source, compressratio, sizestreamkb, nullptr, 0);
}

int OpenRamDifPatchWriter(MakeDifContext* writer, uint64_t size, RamDif* source, int32_t compressratio,
                          int32_t sizestreamkb) {
  if (!source) return kFailed;
  uint8_t patch[64];
  const uint32_t n = MakeDifStFileIdentical(patch, sizeof patch, size);
  if (n == 0) return kFailed;
  return Open(writer, size, source, compressratio, sizestreamkb, patch, n);
}

int PumpPatchReencoder(MakeDifContext* writer) {
  Reencoder* r = Attached(writer);
  if (!r || r->failed) return kFailed;
  if (r->complete) return 1;
  r->writer = writer;
  if (!r->ownInput) {
    r->input.next_in = writer->next_in;
    r->input.avail_in = writer->avail_in;
    r->input.total_in = writer->total_in;
  }
  const bool offered = r->input.avail_in > 0;
  const uint64_t inBefore = r->input.total_in, outBefore = writer->total_out;
  int rc = PumpPatchStage(&r->input);
  if (!r->ownInput) {
    writer->next_in = r->input.next_in;
    writer->avail_in = r->input.avail_in;
    writer->total_in = r->input.total_in;
  }
  writer->in_last_call = uint32_t(r->input.total_in - inBefore);
  writer->out_last_call = uint32_t(writer->total_out - outBefore);
  if (rc == 0) {
    // Asked for input and called again without any: the patch ends before it is complete.
    if (r->awaitingInput && !offered && r->input.total_in == inBefore && writer->total_out == outBefore)
      rc = kFailed;
    r->awaitingInput = writer->avail_out > 0;
  }
  if (rc == 1) r->complete = true;
  if (rc < 0) r->failed = true;
  return rc;
}

int CloseRamDifPatchWriter(MakeDifContext* writer, uint64_t counts[3]) {
  Reencoder* r = Attached(writer);
  if (!r) return kFailed;
  const bool complete = r->complete;
  ClosePatchStage(r->input.stage, counts);
  Destroy(r);
  writer->state = nullptr;
  return complete ? 0 : kFailed;
}
