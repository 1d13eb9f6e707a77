/*
 * Scanning from the end keeps each key's first sighting, which is its last occurrence. Example:
 * ["a","B","A"] with an upper-casing key keeps 1 and 2. A null key compares names as they are.
 */
#include "unique_names.h"

#include <unordered_set>

namespace kesgui {

std::vector<std::size_t> LastOfEachName(const std::vector<std::u16string>& names, const NameKey& key) {
  std::vector<bool> keep(names.size(), false);
  std::unordered_set<std::u16string> seen;
  for (std::size_t i = names.size(); i-- > 0;)
    keep[i] = names[i].empty() || seen.insert(key ? key(names[i]) : names[i]).second;
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (keep[i]) kept.push_back(i);
  return kept;
}

}  // namespace kesgui
