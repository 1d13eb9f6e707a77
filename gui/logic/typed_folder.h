// The folder typed in the folder chooser's edit box: taken against the folder the chooser highlights, and
// what to do with it (use it, create it after a question, or refuse it with a box).
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ansi_text.h"

namespace kesgui {

// What a full path names on disk.
enum class PathKind { kMissing, kFolder, kFile };
using PathProbe = std::function<PathKind(const std::string& path)>;

enum class TypedFolderStep {
  kUseHighlighted,  // nothing typed, or the highlighted folder's name as the chooser shows it
  kUse,             // `path` is an existing folder
  kAskCreate,       // `path` is missing: ask, then make `create` in order
  kRefuseFile,      // `path` names a file (the typed folder or one of its parents)
  kRefuseName,      // `path` (the typed text) is not a usable folder name
  kRefuseNoRoot,    // the drive or share of `path` does not answer: nothing can be made there
};

struct TypedFolderPlan {
  TypedFolderStep step = TypedFolderStep::kUseHighlighted;
  std::string path;
  std::vector<std::string> create;  // kAskCreate: the missing folders, outermost first, `path` last
};

// The full folder of a typed name, or the empty text when it is not usable. An absolute name ("X:\...",
// "X:", "\\server\share\...") stands alone; a name starting with one '\' is taken on the highlighted
// folder's drive or share; any other name relative to the highlighted folder. '/' counts as '\'; "." and
// ".." steps are applied (never above the root); blanks and one pair of quotes around the text are dropped.
// Not usable: a drive-relative "X:name", a device path ("\\?\", "\\.\"), a character that no file name may
// hold (< > : " | ? * and control characters), a relative name with no file-system folder highlighted,
// and a result that does not fit `capacity` bytes with its terminator.
std::string ResolveTypedFolder(const std::string& typed, const std::string& highlighted, std::size_t capacity,
                               LeadBytePredicate isLeadByte = nullptr);

// The chooser's OK with `typed` in its edit box, `highlighted` (a full path, or empty for a folder outside
// the file system) and `shownName` (the highlighted folder's name as the chooser writes it into the edit
// box). The typed folder always wins over the highlighted one: it is never replaced by it.
TypedFolderPlan PlanTypedFolder(const std::string& typed, const std::string& highlighted, const std::string& shownName,
                                std::size_t capacity, const PathProbe& probe, LeadBytePredicate isLeadByte = nullptr);

}  // namespace kesgui
