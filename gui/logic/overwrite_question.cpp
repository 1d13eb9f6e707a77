/*
 * Turns the probe, the remembered answers and the dialog's button into an answer for the engine.
 * DecideReplace maps the button, and DecideOverwrite stores "to all" answers in the state it is
 * given.
 */
#include "overwrite_question.h"

namespace kesgui {

bool TargetCountsAsAbsent(TargetProbe probe) { return probe == TargetProbe::kNotFound; }

int DecideOverwrite(OverwriteQuestionState& state, TargetProbe probe, const std::function<int()>& askModule,
                    const std::function<int()>& askBuiltIn) {
  // Absence is checked together with always and before never, so a target that is not found is
  // written even after No to all.
  if (state.always || TargetCountsAsAbsent(probe)) return kOverwriteWrite;
  if (state.never) return kOverwriteSkip;
  int button = askModule ? askModule() : -1;
  if (button == -1) button = askBuiltIn ? askBuiltIn() : -1;
  switch (DecideReplace(button)) {
    case ReplaceChoice::kReplace: return kOverwriteWrite;
    // Once this flag is set, every later call with this state answers without asking.
    case ReplaceChoice::kReplaceAll: state.always = true; return kOverwriteWrite;
    case ReplaceChoice::kKeep: return kOverwriteSkip;
    case ReplaceChoice::kKeepAll: state.never = true; return kOverwriteSkip;
    case ReplaceChoice::kCancel: break;
  }
  return kOverwriteCancel;
}

ReplaceChoice DecideReplace(int button) {
  switch (button) {
    case kButtonYes: return ReplaceChoice::kReplace;
    case kButtonYesToAll:
    case kButtonYesToAllOld: return ReplaceChoice::kReplaceAll;
    case kButtonNo: return ReplaceChoice::kKeep;
    case kButtonNoToAll: return ReplaceChoice::kKeepAll;
    case kButtonCancel:
    case -1:
    case 0: return ReplaceChoice::kCancel;
    default: return ReplaceChoice::kReplace;
  }
}

}  // namespace kesgui
