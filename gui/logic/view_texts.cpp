/*
 * Builds the main view's texts without touching a window: sizes with grouped digits, the choice of
 * status-line string and values, formats filled with a count and a text, and a version's label in
 * the tree. VersionItemText uses FormatCountText for unnamed versions.
 */
#include "view_texts.h"

#include "format_fill.h"
#include "lang/resource_ids.h"

namespace kesgui {

std::string GroupDigits(std::uint64_t value, char separator) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit whose remaining count is a multiple of three, but not
    // before the first: 1234567 gives "1,234,567".
    if (i && (digits.size() - i) % 3 == 0) grouped += separator;
    grouped += digits[i];
  }
  return grouped;
}

StatusLine ChooseStatusLine(bool hasArchive, bool showsVersions, std::uint32_t versionCount,
                            const SelectionStats& stats) {
  // The cases are tried in this order. With no selected files the status line falls back to the
  // totals of all files.
  if (!hasArchive) return {IDS_WINDOW_TITLE, 0, 0};
  if (showsVersions) return {IDS_STATUS_VERSIONS, versionCount, 0};
  if (stats.selectedCount) return {IDS_STATUS_FILES_SELECTED, stats.selectedCount, stats.selectedBytes};
  return {IDS_STATUS_FILES, stats.fileCount, stats.totalBytes};
}

std::string FormatCountText(const std::string& givenFormat, std::uint32_t count, const std::string& text,
                            std::size_t capacity) {
  const std::string format = FormatForCount(givenFormat, count);
  std::string out;
  bool countUsed = false, textUsed = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char next = i + 1 < format.size() ? format[i + 1] : '\0';
    if (format[i] == '%' && next == '%') {
      out += '%';
      ++i;
    } else if (format[i] == '%' && next == 'u' && !countUsed) {
      out += std::to_string(count);
      countUsed = true;
      ++i;
    } else if (format[i] == '%' && next == 's' && !textUsed) {
      out += text;
      textUsed = true;
      ++i;
    } else {
      out += format[i];
    }
  }
  // The whole text is built first and then cut: with capacity 4, "12 files" becomes "12 ". A
  // capacity of 0 gives an empty string.
  if (capacity == 0) return {};
  if (out.size() > capacity - 1) out.resize(capacity - 1);
  return out;
}

std::string VersionItemText(const std::string& name, std::uint32_t index, const std::string& unnamedFormat,
                            const char* baseFolder) {
  std::string text = name.empty() ? FormatCountText(unnamedFormat, index, {}, 520) : name;
  if (baseFolder) {
    text += ' ';
    text += baseFolder;
  }
  return text;
}

}  // namespace kesgui
