// Loads arbitrary bytes as a text file (version names, comments and file lists given in files): as
// UTF-16 with or without a byte-order mark, and as ANSI text; whole or up to the first line break.
// The text must end inside its block and hold no line break when only the first line was asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/memory.h"
#include "core/io/file_operations.h"
#include "interfaces/cmdline/text_file_loader.h"
#include "fuzz_support.h"

namespace {

const char16_t kName[] = u"*fuzz_text_file.txt";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const bool written = ksw::fuzz::PutFile(kName, data, size);
  for (uint32_t unicode : {0u, 1u}) {
    for (uint32_t firstLine : {0u, 1u}) {
      char16_t* text = written ? LoadTextFileAsWide(kName, unicode, firstLine) : nullptr;
      if (!text) continue;
      // A text never has more units than the file has bytes (UTF-16: half of them).
      size_t n = 0;
      while (text[n]) ++n;
      if (n > (unicode ? size / 2 : size)) abort();
      for (size_t i = 0; firstLine && i < n; ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') abort();
      }
      ZtkFree(text);
    }
  }
  DeleteTempFile(kName, 0);
  return 0;
}
