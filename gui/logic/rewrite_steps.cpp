#include "logic/rewrite_steps.h"

namespace kesgui {

RewriteOutcome RunArchiveRewrite(const std::string& archive, const RewriteOperations& ops) {
  RewriteOutcome outcome;
  std::string temp;
  if (!ops.makeTempName(&temp)) {
    outcome.failure = RewriteFailure::kTempName;
    outcome.archiveOpen = true;
    return outcome;
  }
  outcome.engineResult = ops.remix(temp);
  if (outcome.engineResult != 0) {
    ops.deleteFile(temp);
    outcome.failure = RewriteFailure::kRemix;
    outcome.archiveOpen = true;
    return outcome;
  }
  ops.closeArchive();
  bool moved = false;
  switch (ops.replace(temp, archive)) {
    case MoveResult::kDone: moved = true; break;
    case MoveResult::kFailed: break;
    case MoveResult::kNotImplemented: {
      // Without a replacing move: the archive steps aside under a second temporary name, the new file takes
      // its name, and the old one goes. Any failure on the way puts the archive back.
      std::string aside;
      if (!ops.makeTempName(&aside)) break;
      ops.deleteFile(aside);
      if (!ops.rename(archive, aside)) break;
      if (!ops.rename(temp, archive)) {
        if (!ops.rename(aside, archive)) outcome.archiveAside = aside;
        break;
      }
      ops.deleteFile(aside);
      moved = true;
      break;
    }
  }
  if (!moved) {
    outcome.failure = RewriteFailure::kMove;
    outcome.keptTemp = temp;
    outcome.archiveOpen = ops.reopen(archive);
    return outcome;
  }
  outcome.archiveOpen = ops.reopen(archive);
  if (!outcome.archiveOpen) outcome.failure = RewriteFailure::kReopen;
  return outcome;
}

}  // namespace kesgui
