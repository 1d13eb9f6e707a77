// Text helpers of kesgui's logic tests.
#pragma once

#include <string>

namespace kesgui::test {

// ASCII text as the UTF-16 text the logic works with.
inline std::u16string U(const char* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace kesgui::test
