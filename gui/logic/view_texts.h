// Texts of the main view that need no window: the status line, a version's name in the tree, sizes with
// their digits grouped, and formats with a count and a text.
#pragma once
#include <cstdint>
#include <string>

#include "list_selection.h"

namespace kesgui {

// A size with its digits grouped by three (the fallback when the locale cannot format it).
std::string GroupDigits(std::uint64_t value, char separator = ',');

// Which status line the view shows and with which values.
struct StatusLine {
  unsigned stringId;    // "Kestrowan application", "%u versions", "%u files selected (%s bytes)", "%u files (%s bytes)"
  std::uint32_t count;  // versions or files
  std::uint64_t bytes;  // the size that goes to "%s"
};
StatusLine ChooseStatusLine(bool hasArchive, bool showsVersions, std::uint32_t versionCount,
                            const SelectionStats& stats);

// Fills a format's "%u" and "%s" (each at most once, in any order; "%%" gives '%'), cut to capacity - 1
// characters. Other conversions are copied as they stand.
std::string FormatCountText(const std::string& format, std::uint32_t count, const std::string& text,
                            std::size_t capacity);

// A version's text in the tree: its name, or unnamedFormat ("(unnamed version %u)") with its index when the
// name is missing or empty; a blank and the base folder behind it when one is known for the version.
std::string VersionItemText(const std::string& name, std::uint32_t index, const std::string& unnamedFormat,
                            const char* baseFolder);

}  // namespace kesgui
