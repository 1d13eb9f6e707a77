// The type text of a file whose extension neither the registry nor the shell describes.
#pragma once
#include <string>

namespace kesgui {

// The extension (after the last '.', when that dot follows the last '/', '\' or ':') in capitals followed
// by " File", as the system names unregistered types; empty for a name without extension.
std::string FallbackTypeName(const char* name);

}  // namespace kesgui
