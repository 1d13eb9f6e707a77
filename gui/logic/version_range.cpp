/*
 * Checks version choices for the range dialogs, lists the versions kept after a delete, and fills
 * the two counts of the delete summary.
 */
#include "logic/version_range.h"

#include "logic/format_fill.h"

namespace kesgui {

int ValidateVersionRange(const std::vector<std::int32_t>& choices, std::int32_t current, std::uint32_t* first,
                         std::uint32_t* last) {
  // low and high end as the first and last chosen index, and chosen counts the chosen versions.
  // The choice is one run when high - low + 1 equals chosen. Example: flags 0,1,0,1 give 1, 3 and
  // 2, so 5 is returned.
  std::uint32_t low = 0, high = 0, chosen = 0;
  bool found = false;
  for (std::uint32_t v = 0; v < choices.size(); ++v) {
    if (!choices[v]) continue;
    if (!found) low = v;
    high = v;
    found = true;
    ++chosen;
  }
  // first and last are written before any check, so they hold the range even when an error is
  // returned.
  if (first) *first = low;
  if (last) *last = high;
  // The current version is checked first, an out-of-range one included, so 4 takes precedence over
  // 5.
  if (current != -1 && (current < 0 || std::uint32_t(current) >= choices.size() || !choices[std::uint32_t(current)]))
    return kRangeCurrentNotChosen;
  if (found && high - low + 1 != chosen) return kRangeNotContiguous;
  return kRangeOk;
}

DeleteVersionsCheck CheckDeleteVersions(const std::vector<bool>& toDelete) {
  std::size_t count = 0;
  for (bool d : toDelete) count += d ? 1 : 0;
  // An empty list counts as nothing to delete.
  if (count == 0) return DeleteVersionsCheck::kNothing;
  return count == toDelete.size() ? DeleteVersionsCheck::kAll : DeleteVersionsCheck::kSome;
}

std::vector<std::uint32_t> KeptVersions(const std::vector<bool>& toDelete) {
  std::vector<std::uint32_t> kept;
  if (CheckDeleteVersions(toDelete) != DeleteVersionsCheck::kSome) return kept;
  for (std::uint32_t v = 0; v < toDelete.size(); ++v) {
    if (!toDelete[v]) kept.push_back(v);
  }
  return kept;
}

std::uint32_t BoundedForText(std::uint64_t value) {
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(value);
}

std::string DeleteSummaryText(const char* format, std::uint32_t count, std::uint64_t bytes) {
  // The two values given for "u" are the count and the byte total capped by BoundedForText, as
  // decimal text, in that order.
  return FillFormat(FormatForCount(format, count).c_str(),
                    {{"u", {std::to_string(count), std::to_string(BoundedForText(bytes))}}});
}

}  // namespace kesgui
