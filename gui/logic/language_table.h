// The table of user-interface languages (built-in English and the modules beside the program), and the
// checks a module's strings must pass before it is used.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kesgui {

struct LanguageModuleInfo {
  bool builtIn = false;
  std::string path;            // the module file (empty for the built-in entry)
  std::uint16_t primaryId = 0; // primary language id, string 40114
  std::string codes;           // string 40112, e.g. "ENU|ENG"
  std::string abbreviation;    // string 40113
  std::string name;            // string 40111
};

// The module format this program reads (string 40115 of a module).
inline constexpr const char* kLanguageModuleFormat = "2.0";

// A module is used only when it has a display name and its format string is exactly "2.0".
bool IsUsableLanguageModule(bool hasName, const char* formatString);

// The decimal number at the start of a text as atol reads it, kept in 16 bits (0 when there is none).
std::uint16_t ParsePrimaryLanguageId(const char* text);
// The code page named by string 1000 of a module: its decimal value; 0 (the ANSI code page) for anything else.
unsigned ParseCodePage(const char* text);

// First entry whose codes equal the text without regard to case; -1 when none.
int FindLanguageByCode(const std::vector<LanguageModuleInfo>& table, const char* codes);
// First entry whose primary id equals the user's language id masked with 0x3FF; 0 when none.
int FindLanguageForUser(const std::vector<LanguageModuleInfo>& table, unsigned userLanguageId);

// A format text of a language module may stand in for the built-in one only when both have the same
// conversions in the same order ("%%" is no conversion).
bool HaveSameConversions(const char* builtIn, const char* translated);

}  // namespace kesgui
