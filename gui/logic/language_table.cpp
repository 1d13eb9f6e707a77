/*
 * Checks and lookups over the language table and the module strings. Number parsing treats a null
 * text as empty, and HaveSameConversions compares the lists that Conversions pulls out of both
 * formats.
 */
#include "language_table.h"

#include <cstdlib>
#include <cstring>

#include "ansi_text.h"

namespace kesgui {

bool IsUsableLanguageModule(bool hasName, const char* formatString) {
  return hasName && formatString && std::strcmp(formatString, kLanguageModuleFormat) == 0;
}

std::uint16_t ParsePrimaryLanguageId(const char* text) {
  return static_cast<std::uint16_t>(std::strtol(text ? text : "", nullptr, 10));
}

unsigned ParseCodePage(const char* text) {
  const long value = std::strtol(text ? text : "", nullptr, 10);
  // Zero, negative values, values of 65536 and more, and texts without leading digits all give 0.
  return value > 0 && value < 65536 ? unsigned(value) : 0;
}

int FindLanguageByCode(const std::vector<LanguageModuleInfo>& table, const char* codes) {
  if (!codes) return -1;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (EqualsIgnoringAsciiCase(table[i].codes.c_str(), codes)) return int(i);
  }
  return -1;
}

int FindLanguageForUser(const std::vector<LanguageModuleInfo>& table, unsigned userLanguageId) {
  // The low 10 bits are the primary language of a Windows language id, so 0x0409 gives 9.
  const unsigned primary = userLanguageId & 0x3FF;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].primaryId == primary) return int(i);
  }
  return 0;
}

namespace {
// The conversions of a printf-style format, each from its '%' to its conversion letter.
std::vector<std::string> Conversions(const char* text) {
  std::vector<std::string> result;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    const char* start = p++;
    while (*p && std::strchr("-+ #0123456789.*$hlLqjztwI", *p)) ++p;
    result.emplace_back(start, *p ? p + 1 : p);
    if (!*p) break;
  }
  return result;
}
}  // namespace

bool HaveSameConversions(const char* builtIn, const char* translated) {
  return Conversions(builtIn ? builtIn : "") == Conversions(translated ? translated : "");
}

}  // namespace kesgui
