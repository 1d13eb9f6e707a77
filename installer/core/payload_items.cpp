/*
 * Splits the payload text on its separators and tests file names against '?' and '*' patterns with
 * ASCII case folding.
 */
#include "payload_items.h"

namespace packlaunch {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

std::vector<std::string> SplitPayloadItems(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  // The <= takes the item after the last separator too; a trailing separator gives an empty item
  // that is dropped.
  while (start <= text.size()) {
    size_t sep = text.find_first_of(",;\t", start);
    std::string_view item = text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (!item.empty()) items.emplace_back(item);
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return items;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remember the last '*' and where the name stood; on a later mismatch the star takes one
      // more character and matching restarts after it, so "a*c" against "abbc" retries at b, b,
      // then matches c.
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace packlaunch
