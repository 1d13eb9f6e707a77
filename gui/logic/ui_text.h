// Texts the main window builds: the title, and the parts of a hyperlink control's text.
#pragma once
#include <cstddef>
#include <string>

namespace kesgui {

// Characters of the title buffer, terminator included.
constexpr std::size_t kTitleCapacity = 520;

// Fills a format holding one "%s" with a name, cutting what does not fit into capacity - 1 characters.
void FormatBounded(char* out, std::size_t capacity, const char* format, const char* name);

// Caption and address of a hyperlink text "caption$address"; without '$' the text is both.
struct HyperlinkParts {
  std::string caption;
  std::string url;
};
HyperlinkParts SplitHyperlinkText(const char* text);

// A path to show in a message box, at most `limit` characters (a box is never wider than the screen): a
// longer one keeps its beginning and its file name with "..." in the middle, cut at a folder separator
// where one is near. Texts of `limit` characters or fewer are returned whole.
std::string ShortenPathInMiddle(const std::string& path, std::size_t limit);
// The text of a message box with two blanks at the end of each line: the box measures its lines a few
// pixels narrower than it draws them (under Wine), which cut the last letters of a single-line text.
std::string PadMessageLines(const std::string& text);
// The longest path a message box shows whole.
constexpr std::size_t kShownPathLimit = 100;

// Only web and mail addresses are opened by a hyperlink: "http:", "https:" or "mailto:", any case.
bool IsOpenableLinkAddress(const char* url);

}  // namespace kesgui
