#include "overwrite_question.h"

namespace kesgui {

bool TargetCountsAsAbsent(TargetProbe probe) { return probe == TargetProbe::kNotFound; }

int DecideOverwrite(OverwriteQuestionState& state, TargetProbe probe, const std::function<int()>& askModule,
                    const std::function<int()>& askBuiltIn) {
  if (state.always || TargetCountsAsAbsent(probe)) return kOverwriteWrite;
  if (state.never) return kOverwriteSkip;
  int button = askModule ? askModule() : -1;
  if (button == -1) button = askBuiltIn ? askBuiltIn() : -1;
  switch (button) {
    case kButtonYes: return kOverwriteWrite;
    case kButtonYesToAll:
    case kButtonYesToAllOld: state.always = true; return kOverwriteWrite;
    case kButtonNo: return kOverwriteSkip;
    case kButtonNoToAll: state.never = true; return kOverwriteSkip;
    case kButtonCancel:
    case -1:
    case 0: return kOverwriteCancel;
    default: return kOverwriteWrite;
  }
}

}  // namespace kesgui
