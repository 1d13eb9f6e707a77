/*
 * Spreads a file deletion through the remix plan's link table. Drops already marked in one version
 * travel forward to successors in later versions, then backward to predecessors in earlier ones,
 * each step reading the marks the previous step wrote. The forward pass writes only versions above
 * deletedIn, so the backward pass sees just the user's drops and its own.
 */
#include "logic/deletion_spread.h"

namespace kesgui {
namespace {
// The file is recorded as identical to, or patched from, file `predecessor` of the previous version.
bool IsSuccessor(const SpreadFile& file, std::size_t previousCount) {
  // A predecessor index beyond the previous version is treated as no link, which keeps every later
  // lookup in range.
  return (file.storage == 2 || file.storage == 3) && file.hasPredecessor && file.predecessor < previousCount;
}

bool Aligned(const std::vector<std::vector<std::int32_t>>& links, const std::vector<SpreadVersion>& versions,
             std::uint32_t v) {
  // Each links row must be at least as long as its version so links[v][f] is valid for every file.
  return v < links.size() && v < versions.size() && links[v].size() >= versions[v].size();
}
}  // namespace

void SpreadFileDeletion(std::vector<std::vector<std::int32_t>>& links, const std::vector<SpreadVersion>& versions,
                        std::uint32_t deletedIn, std::uint32_t first, std::uint32_t last, bool alsoRenamed,
                        const NameKey& key) {
  const auto sameName = [&key](const std::u16string& a, const std::u16string& b) {
    return key(a) == key(b);
  };
  const std::size_t count = versions.size();
  if (deletedIn >= count) return;
  // Forward: successors in v + 1 of files dropped in v.
  for (std::uint32_t v = deletedIn; std::size_t(v) + 1 < count && v + 1 <= last; ++v) {
    // A misaligned version ends the whole direction, not only that step.
    if (!Aligned(links, versions, v) || !Aligned(links, versions, v + 1)) break;
    const SpreadVersion& previous = versions[v];
    const SpreadVersion& next = versions[v + 1];
    for (std::size_t f = 0; f < next.size(); ++f) {
      const SpreadFile& file = next[f];
      if (!IsSuccessor(file, previous.size())) continue;
      if (links[v][file.predecessor] != kSpreadDropped) continue;
      if (!alsoRenamed && !sameName(file.name, previous[file.predecessor].name)) continue;
      links[v + 1][f] = kSpreadDropped;
    }
  }
  // Backward: predecessors in v - 1 of files dropped in v.
  for (std::uint32_t v = deletedIn; v > 0 && v - 1 >= first; --v) {
    if (!Aligned(links, versions, v) || !Aligned(links, versions, v - 1)) break;
    const SpreadVersion& current = versions[v];
    const SpreadVersion& previous = versions[v - 1];
    for (std::size_t f = 0; f < current.size(); ++f) {
      if (links[v][f] != kSpreadDropped) continue;
      const SpreadFile& file = current[f];
      if (!IsSuccessor(file, previous.size())) continue;
      if (!alsoRenamed && !sameName(file.name, previous[file.predecessor].name)) continue;
      links[v - 1][file.predecessor] = kSpreadDropped;
    }
  }
}

}  // namespace kesgui
