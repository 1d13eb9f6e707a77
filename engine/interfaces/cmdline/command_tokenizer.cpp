#include "interfaces/cmdline/command_tokenizer.h"

#include "core/base/wide_string.h"

const char16_t* GetNextCommandLineToken(const char16_t* position, char16_t* dst, uint32_t maxChars) {
  if (dst) dst[0] = 0;
  if (!position) return nullptr;
  // Only U+0020 separates tokens; a tab is an ordinary character.
  while (*position == u' ') ++position;
  bool quoted = false;
  uint32_t copied = 0;
  while (*position) {
    if (maxChars && copied == maxChars) break;  // the rest becomes the next token
    const char16_t c = *position;
    if (c == u'"') {
      quoted = !quoted;
      ++position;
      continue;
    }
    if (c == u' ' && !quoted) {
      while (*position == u' ') ++position;
      break;
    }
    if (dst) dst[copied] = c;
    ++copied;
    ++position;
  }
  if (dst) dst[copied] = 0;
  return position;
}

int AppendDefaultKswExtension(char16_t* name) {
  if (!name) return 0;
  for (const char16_t* p = name; *p; ++p) {
    if (*p == u'.') return 0;
  }
  ZkUnicodeStrcat(name, u".ksw");
  return 1;
}

namespace ksw::cli {

std::u16string NextToken(const char16_t** position) {
  if (!position || !*position) return {};
  // A token is never longer than what is left of the line.
  std::u16string token(zkUnicodeStrlen(*position), u'\0');
  *position = GetNextCommandLineToken(*position, token.data(), 0);
  token.resize(zkUnicodeStrlen(token.c_str()));
  return token;
}

void AppendDefaultExtension(std::u16string& name) {
  std::u16string buffer = name;
  buffer.append(4, u'\0');  // room for ".ksw"
  if (AppendDefaultKswExtension(buffer.data())) name = buffer.c_str();
}

}  // namespace ksw::cli
