// Rewriting an archive through a temporary file beside it: the order of the steps and what each failure
// leaves. The archive's own file is replaced only by a complete rewritten file, and whatever fails, the
// user ends with the archive as it was (open again) or the new one.
#pragma once
#include <functional>
#include <string>

namespace kesgui {

enum class MoveResult { kDone, kNotImplemented, kFailed };

// The operations, given by the window code (and by the tests).
struct RewriteOperations {
  std::function<bool(std::string* temp)> makeTempName;     // a new empty file beside the archive
  std::function<int(const std::string& temp)> remix;       // writes the new archive: 0 success, else the engine's error
  std::function<void(const std::string& path)> deleteFile;
  std::function<void()> closeArchive;
  std::function<MoveResult(const std::string& from, const std::string& to)> replace;  // replace existing
  std::function<bool(const std::string& from, const std::string& to)> rename;         // to must not exist
  std::function<bool(const std::string& path)> reopen;
};

enum class RewriteFailure {
  kNone,
  kTempName,  // no temporary file: the archive untouched and still open
  kRemix,     // the engine failed: temporary file deleted, archive untouched and still open
  kMove,      // the new file could not take the archive's place: it stays as keptTemp, the archive reopened
  kReopen,    // rewritten, but the new archive could not be opened
};

struct RewriteOutcome {
  RewriteFailure failure = RewriteFailure::kNone;
  int engineResult = 0;
  std::string keptTemp;      // kMove: where the rewritten archive is
  std::string archiveAside;  // kMove, when even the way back failed: where the old archive is
  bool archiveOpen = false;  // an archive (old or new) is open at the end
  bool rewritten() const { return failure == RewriteFailure::kNone; }
};

RewriteOutcome RunArchiveRewrite(const std::string& archive, const RewriteOperations& ops);

}  // namespace kesgui
