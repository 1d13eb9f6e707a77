// Deleting files across versions: a file deleted from one version goes from the neighbouring versions of
// the chosen range too, wherever they record it as identical to, or patched from, the deleted one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "logic/unique_names.h"

namespace kesgui {

// What the spreading needs to know of one stored file.
struct SpreadFile {
  std::u16string name;
  std::uint32_t storage = 0;           // storage-mode tag: 2 identical, 3 patch, others stored whole
  bool hasPredecessor = false;         // tag 7 holds {1, predecessor}
  std::uint32_t predecessor = 0;       // index in the previous version
};
using SpreadVersion = std::vector<SpreadFile>;

// Link values of the remix plan that the spreading reads and writes.
constexpr std::int32_t kSpreadDropped = -1;

// links[v][f] is the plan's link of file f of version v (-1 dropped); the files the user deleted in
// `deletedIn` are already -1. Spreads the deletion forward up to `last` and backward down to `first`
// through successors (identical or patch, linked to a file of the previous version), of the same name
// unless alsoRenamed: names are the same when their keys are equal (the window passes the system's own
// upper-casing of file names). Versions or links out of step with `versions` are left alone.
void SpreadFileDeletion(std::vector<std::vector<std::int32_t>>& links, const std::vector<SpreadVersion>& versions,
                        std::uint32_t deletedIn, std::uint32_t first, std::uint32_t last, bool alsoRenamed,
                        const NameKey& key);

}  // namespace kesgui
