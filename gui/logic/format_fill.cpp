/*
 * Fills a language-module format by copying it one character at a time. At each '%' the place
 * kinds are tried in list order, and a kind with a text left takes its next one through its own
 * counter in used. FormatForCount adjusts an English format before it is filled.
 */
#include "format_fill.h"

#include <cctype>
#include <cstring>

namespace kesgui {

std::string FillFormat(const char* format, const std::vector<FormatPlaces>& places) {
  std::string text;
  std::vector<std::size_t> used(places.size(), 0);
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    bool filled = false;
    for (std::size_t k = 0; k < places.size() && !filled; ++k) {
      const FormatPlaces& kind = places[k];
      const std::size_t length = std::strlen(kind.code);
      if (std::strncmp(p + 1, kind.code, length) != 0) continue;
      if (used[k] < kind.texts.size()) {
        text += kind.texts[used[k]++];
      } else if (kind.repeatLast && !kind.texts.empty()) {
        text += kind.texts.back();
      } else {
        // A kind that has run out of texts lets the later kinds try; when none fills, the '%' and
        // its code letters are copied as they stand.
        continue;
      }
      p += length;
      filled = true;
    }
    if (filled) continue;
    text += '%';
    if (p[1] == '%') ++p;
  }
  return text;
}

std::string FormatForCount(std::string format, unsigned long long count) {
  if (count != 1) return format;
  const std::size_t place = format.find("%u");
  if (place == std::string::npos) return format;
  for (const char* plural : {" files", " versions"}) {
    const std::string noun(plural);
    const std::size_t end = place + 2 + noun.size();
    // For a count of 1 and "%u files left", end is 8 and format[8] is a space, so the 's' at index
    // 7 goes: "%u file left".
    const bool wordEnds = end >= format.size() || !std::isalpha(static_cast<unsigned char>(format[end]));
    if (format.compare(place + 2, noun.size(), noun) == 0 && wordEnds) {
      format.erase(end - 1, 1);
      break;
    }
  }
  return format;
}

}  // namespace kesgui
