#include "core/patch/patch_stage.h"

#include <algorithm>
#include <new>

#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/patch/patch_reader.h"

struct PatchStage {
  RamDif* source = nullptr;  // earlier version the copies are read through, or none
  PatchSink sink{};
  uint64_t announcedSize = 0;
  ksw::patch::PatchStreamReader reader;
  ksw::HeapPtr<uint8_t> literals;  // staging buffer for literal runs read from the literal channel
  uint32_t literalCapacity = 0;
  uint64_t copyLength = 0;  // pending copy
  uint64_t copySource = 0;
  uint64_t insertLength = 0;  // pending insert
  const uint8_t* reference = nullptr;  // reference held in memory, or none
  uint64_t referenceSize = 0;
  bool hasReference = false;
  bool instructionsEnded = false;  // channel 0 has ended with every byte used
  bool patchEnded = false;         // and channel 1 too, with no input left over
  int failure = 0;                 // the first failing result; the stage is then dead
  uint64_t position = 0;  // target bytes passed on
  uint64_t literalBytes = 0;
  uint64_t samePosBytes = 0;
  uint64_t otherPosBytes = 0;
};

namespace {

constexpr int kDamaged = -101;

int PassLiteral(PatchStage* s, const uint8_t* bytes, uint32_t n) {
  if (n == 0) return 0;
  s->position += n;
  s->literalBytes += n;
  return s->sink.literal(s->sink.object, bytes, n);
}

// A copy at the same position stays a copy; with the reference in memory a moved copy becomes
// literal runs read from it, so that the result can be expanded in place.
int PassCopy(PatchStage* s, uint64_t source, uint64_t n) {
  if (n == 0) return 0;
  if (s->hasReference && !ksw::RangeWithin(source, n, s->referenceSize)) return kDamaged;
  if (source == s->position) {
    s->samePosBytes += n;
    s->position += n;
    return s->sink.copy(s->sink.object, source, n);
  }
  if (s->hasReference) {
    while (n > 0) {
      const uint32_t piece = uint32_t(std::min<uint64_t>(n, UINT32_MAX));
      const int rc = PassLiteral(s, s->reference + source, piece);
      if (rc != 0) return rc;
      source += piece;
      n -= piece;
    }
    return 0;
  }
  s->otherPosBytes += n;
  s->position += n;
  return s->sink.copy(s->sink.object, source, n);
}

// Works on the pending copy. 0 done, 1 paused by the sink, negative on failure.
int PumpCopy(PatchStage* s) {
  if (!s->source) {
    const int rc = PassCopy(s, s->copySource, s->copyLength);
    s->copyLength = 0;
    return rc;
  }
  // Composition: the copy names bytes of the source version; hand on that version's own runs.
  while (s->copyLength > 0) {
    uint32_t isLiteral;
    uint64_t length, runSource;
    const uint8_t* bytes;
    const uint32_t maxLiteral = uint32_t(std::min<uint64_t>(s->copyLength, s->sink.literalBufferSize));
    const int read = ReadRamDifRun(s->source, s->copySource, s->copyLength, maxLiteral, &isLiteral, &length,
                                   &runSource, &bytes);
    if (read < 0 || length == 0) return kDamaged;  // past the source version's end
    const int rc = isLiteral ? PassLiteral(s, bytes, uint32_t(length)) : PassCopy(s, runSource, length);
    if (rc != 0) return rc;
    s->copySource += length;
    s->copyLength -= length;
    const int end = s->sink.end(s->sink.object, 0);
    if (end < 0) return end;
    if (end == 1 && s->copyLength > 0) return 1;
  }
  return 0;
}

}  // namespace

namespace ksw {

bool PatchStageComplete(const PatchStage* stage) {
  return stage && stage->failure == 0 && stage->patchEnded && stage->copyLength == 0 && stage->insertLength == 0;
}

void* PatchStageSinkObject(const PatchStage* stage) { return stage ? stage->sink.object : nullptr; }

}  // namespace ksw

int OpenPatchStage(PatchStageInput* input, const PatchSink* sink, uint64_t announcedSize,
                   const DifReference* references, RamDif* source) {
  if (!input || !sink || !sink->literal || !sink->copy || !sink->end || sink->literalBufferSize == 0)
    return kDamaged;
  if (source && source->writable) return kDamaged;
  input->stage = nullptr;
  void* raw = ZtkMalloc(sizeof(PatchStage));
  if (!raw) return kDamaged;
  PatchStage* s = new (raw) PatchStage;
  s->source = source;
  s->sink = *sink;
  s->announcedSize = announcedSize;
  s->literalCapacity = std::min<uint32_t>(sink->literalBufferSize, 32768);
  s->literals.reset(ksw::HeapAlloc<uint8_t>(s->literalCapacity));
  if (references && references->data) {
    s->hasReference = true;
    s->reference = references->data;
    s->referenceSize = references->size;
  }
  if (!s->literals || s->reader.Init() != 0) {
    ClosePatchStage(s, nullptr);
    return kDamaged;
  }
  input->stage = s;
  return 0;
}

namespace {

int Pump(PatchStage* s, PatchStageInput* input) {
  using Status = ksw::patch::PatchStreamReader::Status;
  ksw::patch::PatchInput window{input->next_in, input->avail_in, input->total_in};
  struct WindowBack {  // hands the consumed input back to the caller's record on every return
    PatchStageInput* in;
    ksw::patch::PatchInput* w;
    ~WindowBack() {
      in->next_in = w->next;
      in->avail_in = w->avail;
      in->total_in = w->total;
    }
  } back{input, &window};

  for (;;) {
    if (s->patchEnded) {
      if (window.avail != 0) return kDamaged;  // bytes behind the end of the patch
      const int end = s->sink.end(s->sink.object, 1);
      if (end < 0) return end;
      return end == 1 ? 0 : 1;
    }
    const int pause = s->sink.end(s->sink.object, 0);
    if (pause < 0) return pause;
    if (pause == 1) return 0;

    if (s->copyLength == 0 && s->insertLength == 0) {
      if (s->instructionsEnded) {
        const Status st = s->reader.Finish(window);
        if (st == Status::kNeedInput) return 0;
        if (st != Status::kEnd) return kDamaged;
        s->patchEnded = true;
        continue;
      }
      ksw::patch::Instruction ins;
      const Status st = s->reader.NextInstruction(window, &ins);
      if (st == Status::kNeedInput) return 0;
      if (st == Status::kError) return kDamaged;
      if (st == Status::kEnd) {
        s->instructionsEnded = true;
        continue;
      }
      if (ins.copy) {
        s->copySource = ins.source;
        s->copyLength = ins.length;
      } else {
        s->insertLength = ins.length;
      }
    }
    if (s->copyLength > 0) {
      const int rc = PumpCopy(s);
      if (rc < 0) return rc;
      if (rc == 1) return 0;
      continue;
    }
    if (s->insertLength > 0) {
      uint64_t got = 0;
      const Status st = s->reader.ReadLiterals(window, s->literals.get(),
                                               std::min<uint64_t>(s->insertLength, s->literalCapacity), &got);
      if (st == Status::kNeedInput) return 0;
      if (st != Status::kReady || got == 0) return kDamaged;
      s->insertLength -= got;
      const int rc = PassLiteral(s, s->literals.get(), uint32_t(got));
      if (rc != 0) return rc;
    }
  }
}

}  // namespace

int PumpPatchStage(PatchStageInput* input) {
  if (!input || !input->stage) return kDamaged;
  PatchStage* s = input->stage;
  if (s->failure != 0) return s->failure;
  const int rc = Pump(s, input);
  if (rc < 0) s->failure = rc;
  return rc;
}

int ClosePatchStage(PatchStage* stage, uint64_t counts[3]) {
  if (!stage) return 0;
  if (counts) {
    counts[0] = stage->literalBytes;
    counts[1] = stage->samePosBytes;
    counts[2] = stage->otherPosBytes;
  }
  stage->~PatchStage();
  ZtkFree(stage);
  return 0;
}
