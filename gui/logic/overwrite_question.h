// Asking before extraction overwrites a file: whether a target counts as present, and the answer given to
// the engine from the settings, the earlier answers and the question dialog.
#pragma once
#include <functional>

namespace kesgui {

// What looking at a target path found.
enum class TargetProbe {
  kPresent,   // the file exists
  kNotFound,  // the file or its folder does not exist
  kUnknown,   // it could not be looked at (locked, no access, ...): it may exist
};
// Only a target that is not found counts as absent; one that cannot be looked at is asked about.
bool TargetCountsAsAbsent(TargetProbe probe);

// The answers of the overwrite question to the engine.
enum OverwriteAnswer : int { kOverwriteWrite = 0, kOverwriteSkip = 1, kOverwriteCancel = 2 };

// The buttons of the question dialog.
enum : int {
  kButtonCancel = 2, kButtonYes = 6, kButtonNo = 7, kButtonYesToAllOld = 1102, kButtonYesToAll = 1138,
  kButtonNoToAll = 1139
};

struct OverwriteQuestionState {
  bool always = false;  // overwrite without asking (the setting, or Yes to all)
  bool never = false;   // skip without asking (No to all)
};

// The answer for one target. askModule shows the question from the language module, askBuiltIn the
// program's own; each gives the pressed button or -1 when the dialog could not be shown. A module without
// the dialog falls back to the built-in one; when neither can be shown the extraction is cancelled.
int DecideOverwrite(OverwriteQuestionState& state, TargetProbe probe, const std::function<int()>& askModule,
                    const std::function<int()>& askBuiltIn);

// What a button of the question dialog asks, for extraction and for the replace question of inserting
// files: the dialog not shown (-1) or closed without a button (0) cancels; an unknown button replaces.
enum class ReplaceChoice { kReplace, kReplaceAll, kKeep, kKeepAll, kCancel };
ReplaceChoice DecideReplace(int button);

}  // namespace kesgui
