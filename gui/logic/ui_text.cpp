/*
 * Builds user-interface texts: a bounded fill of one name into a format, the split of a hyperlink
 * text, a check of a link's scheme, a path shortened in the middle, and padded message lines.
 */
#include "ui_text.h"

#include <cstring>

namespace kesgui {

void FormatBounded(char* out, std::size_t capacity, const char* format, const char* name) {
  if (!capacity) return;
  std::size_t length = 0;
  auto put = [&](char c) {
    // Characters past capacity - 1 are dropped but the scan goes on, so out always ends with a
    // terminator inside capacity. Example: capacity 4, "A%sB" and "xyz" give "Axy".
    if (length + 1 < capacity) out[length++] = c;
  };
  bool used = false;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !used) {
      for (const char* n = name ? name : ""; *n; ++n) put(*n);
      used = true;
      ++p;
    } else {
      put(*p);
    }
  }
  out[length] = '\0';
}

HyperlinkParts SplitHyperlinkText(const char* text) {
  HyperlinkParts parts;
  if (!text) return parts;
  // The first '$' splits the text, so any later '$' stays in the address.
  if (const char* dollar = std::strchr(text, '$')) {
    parts.caption.assign(text, dollar);
    parts.url = dollar + 1;
  } else {
    parts.caption = parts.url = text;
  }
  return parts;
}

bool IsOpenableLinkAddress(const char* url) {
  if (!url) return false;
  for (const char* scheme : {"http:", "https:", "mailto:"}) {
    const std::size_t n = std::strlen(scheme);
    // The address must be longer than the scheme, so "http:" alone is refused. Only the address is
    // folded to lower case.
    bool same = std::strlen(url) > n;
    for (std::size_t i = 0; same && i < n; ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      same = c == scheme[i];
    }
    if (same) return true;
  }
  return false;
}

std::string ShortenPathInMiddle(const std::string& path, std::size_t limit) {
  static const char kGap[] = "...";
  constexpr std::size_t kGapLength = sizeof kGap - 1;
  // A limit of 5 or less has no room for "..." with text on both sides, so a longer path is cut to
  // its first limit characters.
  if (path.size() <= limit || limit <= kGapLength + 2) return path.size() <= limit ? path : path.substr(0, limit);
  const std::size_t room = limit - kGapLength;
  // The end: the file name and as many folders before it as fit in two thirds of the room.
  std::size_t tail = room * 2 / 3;
  const std::size_t tailStart = path.size() - tail;
  const std::size_t separator = path.find_first_of("\\/", tailStart);
  // Example: limit 20 gives room 17, tail 11 and head 6. A separator within the first 5 of those
  // 11 characters makes the tail start at it, and the head grows by what the tail gave up.
  if (separator != std::string::npos && separator + 1 < path.size() && separator - tailStart < tail / 2)
    tail = path.size() - separator;
  // The beginning: the rest of the room, ending after a separator when one is in its second half.
  std::size_t head = room - tail;
  const std::size_t cut = path.find_last_of("\\/", head - 1);
  if (cut != std::string::npos && cut + 1 >= head / 2) head = cut + 1;
  return path.substr(0, head) + kGap + path.substr(path.size() - tail);
}

std::string PadMessageLines(const std::string& text) {
  std::string padded;
  padded.reserve(text.size() + 16);
  for (char c : text) {
    // "a\nb" becomes "a  \nb  ".
    if (c == '\n') padded += "  ";
    padded += c;
  }
  return padded + "  ";
}

}  // namespace kesgui
