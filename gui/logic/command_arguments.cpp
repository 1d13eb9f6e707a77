/*
 * Splits a start line into arguments and sorts what it finds. ParseNextArgument takes one argument
 * at a time and returns where the next one begins, so ClassifyStartArguments chains it: the
 * program name, then an optional "/dumpcrash", then the argument that picks a switch or names an
 * archive. ClassifyStartText only tests the text for the two engine prefixes.
 */
#include "command_arguments.h"

#include <cstring>

#include "ansi_text.h"

namespace kesgui {
namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

const char* ParseNextArgument(const char* text, char* out, std::size_t capacity, bool* tooLong) {
  if (tooLong) *tooLong = false;
  if (out && capacity) out[0] = '\0';
  if (!text) return nullptr;
  while (IsBlank(*text)) ++text;
  if (!*text) return text;
  std::size_t length = 0;
  bool quoted = false;
  bool cut = false;
  for (; *text; ++text) {
    const char c = *text;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // Quoting can open and close anywhere inside an argument, so a"b c"d gives ab cd.
    if (!quoted && IsBlank(c)) break;
    // One slot is kept for the terminator: with capacity 4, "abcd" stores "abc" and sets cut.
    // Characters past the limit are still read, so the returned text starts behind the whole
    // argument.
    if (out && length + 1 < capacity) {
      out[length++] = c;
    } else {
      cut = true;
    }
  }
  if (out && capacity) out[length] = '\0';
  while (IsBlank(*text)) ++text;
  if (tooLong) *tooLong = cut;
  return text;
}

StartKind ClassifyStartText(const char* text, const char** rest) {
  *rest = text;
  if (!text) return StartKind::Window;
  const std::size_t length = std::strlen(text);
  // The lengths are compared strictly, so "DoRemix " with nothing behind it stays Window.
  if (length > 8 && std::memcmp(text, "DoRemix ", 8) == 0) {
    *rest = text + 8;
    return StartKind::DoRemix;
  }
  if (length > 15 && std::memcmp(text, "RunCommandLine ", 15) == 0) {
    *rest = text + 15;
    return StartKind::RunCommandLine;
  }
  return StartKind::Window;
}

StartSwitch ClassifyStartArguments(const char* commandLine, std::string* archive) {
  if (archive) archive->clear();
  if (!commandLine || !*commandLine) return StartSwitch::None;
  char argument[kArgumentCapacity];
  bool tooLong = false;
  // The program name is read without a tooLong flag, so a cut program path has no effect on the
  // result.
  const char* rest = ParseNextArgument(commandLine, argument, sizeof argument);  // the program's name
  rest = ParseNextArgument(rest, argument, sizeof argument, &tooLong);
  // "/dumpcrash" is compared after quote removal, and only when it was not cut.
  if (!tooLong && EqualsIgnoringAsciiCase(argument, "/dumpcrash")) rest = ParseNextArgument(rest, argument, sizeof argument, &tooLong);
  if (!argument[0]) return StartSwitch::None;
  // A cut argument is never matched against the switches, so a long text starting with "/REGISTER"
  // becomes ArchiveTooLong.
  if (!tooLong) {
    if (EqualsIgnoringAsciiCase(argument, "/HIDEREGISTER")) return StartSwitch::HideRegister;
    if (EqualsIgnoringAsciiCase(argument, "/REGISTER")) return StartSwitch::Register;
    if (EqualsIgnoringAsciiCase(argument, "/UNINSTALL")) return StartSwitch::Uninstall;
  }
  if (archive) *archive = argument;
  return tooLong ? StartSwitch::ArchiveTooLong : StartSwitch::Archive;
}

}  // namespace kesgui
