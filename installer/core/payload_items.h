// The payload text: which archives the installer unpacks, and the pattern test of side archives.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace packlaunch {

// Items of the payload text, separated by ',', ';' or tabs; empty items are dropped. "|" is the
// installer's own file, any other item a file pattern in the installer's folder.
std::vector<std::string> SplitPayloadItems(std::string_view text);

// A found file name against its pattern ('?' one character, '*' any run), ASCII case-insensitive. The
// directory search also matches short 8.3 aliases and other forms; only names that match themselves are
// taken as side archives.
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace packlaunch
