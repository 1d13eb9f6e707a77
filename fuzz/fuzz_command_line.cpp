// Command-line text from outside: tokens with quotes and cut tokens, list-file text kept as
// patterns, and pattern matching of the tokens against each other.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interfaces/cmdline/command_tokenizer.h"
#include "interfaces/cmdline/name_list.h"
#include "interfaces/cmdline/wildcard_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t limit = data[0] % 8;  // 0: no limit
  std::u16string line((size - 1) / 2, u'\0');
  std::memcpy(line.data(), data + 1, line.size() * 2);
  line.resize(std::char_traits<char16_t>::length(line.c_str()));

  std::vector<std::u16string> tokens;
  const char16_t* p = line.c_str();
  while (p && *p && tokens.size() < 256) {
    std::u16string buffer(line.size() + 1, u'\0');
    const char16_t* next = GetNextCommandLineToken(p, buffer.data(), limit);
    if (next < p || next > line.c_str() + line.size()) __builtin_trap();
    if (next == p) __builtin_trap();  // every call moves on
    p = next;
    tokens.emplace_back(buffer.c_str());
  }
  for (size_t i = 0; i + 1 < tokens.size() && i < 16; ++i) MatchWildcardName(tokens[i].c_str(), tokens[i + 1].c_str());

  StaticArray* list = CreateCommandNameList();
  AddFileNamesFromText(line.c_str(), list, 0, 0, nullptr);
  DeleteStaticArray_C(list);
  return 0;
}
