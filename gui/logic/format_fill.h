// Texts of the language modules filled without printf: their "%ws", "%s" and "%u" places take given texts
// in turn, the texts put in as they are (never read as formats).
#pragma once
#include <string>
#include <vector>

namespace kesgui {

// One kind of place in a format and the texts it takes, one per place in order.
struct FormatPlaces {
  const char* code;                // what follows the "%": "ws", "s", "u"
  std::vector<std::string> texts;  // for the first, second ... place of this kind
  bool repeatLast = false;         // places past the texts: the last text again; otherwise left as they stand
};

// The format with its places filled and "%%" as one "%"; any other "%" stays as it is.
std::string FillFormat(const char* format, const std::vector<FormatPlaces>& places);

// The English texts count files and versions in the plural ("%u files"): for a count of one the noun
// right after the first "%u" loses its plural "s" ("1 file", "1 version"). Texts of other languages, and
// every other count, stay as they are.
std::string FormatForCount(std::string format, unsigned long long count);

}  // namespace kesgui
