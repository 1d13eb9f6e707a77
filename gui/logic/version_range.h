// Choosing versions for the commands that rewrite an archive: the contiguous-range check of the delete and
// insert dialogs, the versions kept when versions are deleted, and counts shown through "%u".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kesgui {

enum RangeCheck : int { kRangeOk = 0, kRangeCurrentNotChosen = 4, kRangeNotContiguous = 5 };

// choices: one flag per version (non-zero: chosen). 4 when current (not -1) is not chosen, else 5 when the
// chosen versions are not one run, else 0. first/last: the first and last chosen versions (0, 0 for none).
int ValidateVersionRange(const std::vector<std::int32_t>& choices, std::int32_t current, std::uint32_t* first,
                         std::uint32_t* last);

// The versions that stay when the flagged ones are deleted, in order. Empty when nothing is to be deleted
// or when every version would go (an archive cannot be left without versions): see DeleteVersionsRefusal.
std::vector<std::uint32_t> KeptVersions(const std::vector<bool>& toDelete);
enum class DeleteVersionsCheck { kNothing, kAll, kSome };
DeleteVersionsCheck CheckDeleteVersions(const std::vector<bool>& toDelete);

// A count for a "%u" of a user-interface string: values past 32 bits show as the largest 32-bit value.
std::uint32_t BoundedForText(std::uint64_t value);

// The summary of the delete-files dialog from its text ("... %u files occupying %u bytes ..."): the two
// "%u" take the count and the bytes, "%%" is one '%'; any other '%' stays as it is (a language module's
// text is never read as a printf format).
std::string DeleteSummaryText(const char* format, std::uint32_t count, std::uint64_t bytes);

}  // namespace kesgui
