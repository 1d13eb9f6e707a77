#include "ui_text.h"

#include <cstring>

namespace kesgui {

void FormatBounded(char* out, std::size_t capacity, const char* format, const char* name) {
  if (!capacity) return;
  std::size_t length = 0;
  auto put = [&](char c) {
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

}  // namespace kesgui
