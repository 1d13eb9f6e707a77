#include "core/patch/patch_to_ramdif.h"

namespace {

constexpr int kFailed = -101;

int AppendLiteral(void* object, const uint8_t* bytes, uint32_t length) {
  return AppendRamDifLiteral(static_cast<RamDif*>(object), bytes, length);
}

int AppendCopy(void* object, uint64_t source, uint64_t length) {
  return AppendRamDifCopy(static_cast<RamDif*>(object), source, length);
}

// Never pauses; at the end it keeps answering "not finished", so the pump returns 0 and the caller
// closes the stage once its input is used up.
int EndFlag(void*, uint32_t flag) { return int(flag); }

}  // namespace

int OpenPatchToRamDif(PatchStageInput* input, uint64_t announcedSize, const DifReference* references,
                      RamDif* source) {
  if (!input) return kFailed;
  input->stage = nullptr;
  RamDif* target = CreateRamDif(announcedSize);
  if (!target) return kFailed;
  const PatchSink sink{target, AppendLiteral, AppendCopy, EndFlag, 16384};
  if (OpenPatchStage(input, &sink, announcedSize, references, source) != 0) {
    FreeRamDif(target);
    return kFailed;
  }
  return 0;
}

int ClosePatchToRamDif(PatchStageInput* input, RamDif** ramdif, uint64_t counts[3]) {
  if (ramdif) *ramdif = nullptr;
  if (!input || !input->stage) return kFailed;
  PatchStage* stage = input->stage;
  input->stage = nullptr;
  RamDif* target = static_cast<RamDif*>(ksw::PatchStageSinkObject(stage));
  // A truncated patch describes only part of the version: never hand that out as the version.
  const bool complete = ksw::PatchStageComplete(stage);
  ClosePatchStage(stage, counts);
  if (!complete || !ramdif || ksw::FinaliseRamDif(target) != 0) {
    FreeRamDif(target);
    return kFailed;
  }
  *ramdif = target;
  return 0;
}
