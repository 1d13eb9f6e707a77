// kescon's entry: hands the whole command line, as one UTF-16 line, to the command-line processor
// (the system's own line where it keeps one, else the line rebuilt from the arguments).
#pragma once

#include <string>

// The process exit code: 0 when the command succeeded, 1 when it failed.
int ConsoleMain(int argc, char** argv);

namespace kescon {

// The command line rebuilt from the arguments (ANSI code page): arguments separated by one blank,
// an empty argument or one holding a blank written between double quotes.
std::u16string BuildCommandLine(int argc, char** argv);

}  // namespace kescon
