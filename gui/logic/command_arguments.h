// Start-line handling of kesgui: the engine prefixes, argument splitting and the start switches.
#pragma once
#include <cstddef>
#include <string>

namespace kesgui {

// Capacity of an argument buffer of the start line, terminator included.
constexpr std::size_t kArgumentCapacity = 528;

// Takes the next argument of a command line: blanks are skipped, a double quote toggles quoting and is
// dropped, a blank outside quotes ends the argument. At most capacity - 1 characters are stored (the output is
// always terminated); *tooLong (when given) tells whether the argument was cut. Returns the rest of the text
// (at the next argument, or at its end), or nullptr for a null text.
const char* ParseNextArgument(const char* text, char* out, std::size_t capacity, bool* tooLong = nullptr);

// How a start line (the text behind the program name) is run.
enum class StartKind { Window, DoRemix, RunCommandLine };
// The rest of the line behind a prefix is given in *rest (the whole text for Window).
StartKind ClassifyStartText(const char* text, const char** rest);

// What the window does with the arguments behind the program name.
enum class StartSwitch { None, Register, HideRegister, Uninstall, Archive, ArchiveTooLong };
// commandLine is the full process command line (program name first). A first argument "/dumpcrash" (any
// case) is skipped. For Archive and ArchiveTooLong the (possibly cut) argument is stored in *archive.
StartSwitch ClassifyStartArguments(const char* commandLine, std::string* archive);

}  // namespace kesgui
