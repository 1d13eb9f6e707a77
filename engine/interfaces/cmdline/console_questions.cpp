#include "interfaces/cmdline/console_questions.h"

#include <string>

#include "core/io/file_operations.h"
#include "core/io/low_level_file.h"
#include "interfaces/cmdline/console_text.h"

namespace {

bool Refuse(ConsoleOverwriteState* state, const char16_t* target, const char* what) {
  ksw::cli::Print("cannot overwrite %s: ", what);
  ksw::cli::PrintWide(target);
  ksw::cli::Print("\n");
  ++state->refused;
  return true;
}

// A target that is the archive, or the base file of the same name while base files are read as
// references, would be destroyed while it is still needed.
bool Guarded(ConsoleOverwriteState* state, const char16_t* target) {
  if (state->archive && ksw::IsSameFile(target, state->archive)) return Refuse(state, target, "the archive");
  if (state->baseFolder && *state->baseFolder) {
    std::u16string base = state->baseFolder;
    if (base.back() != u'/' && base.back() != u'\\') base += u'/';
    base += target;
    if (ksw::IsSameFile(target, base.c_str())) return Refuse(state, target, "a base file");
  }
  return false;
}

}  // namespace

int ConsoleOverwriteQuery(const char16_t* target, uint32_t reserved, void* user) {
  auto* state = static_cast<ConsoleOverwriteState*>(user);
  if (!state || !target) return 0;
  if (Guarded(state, target)) return 1;
  if (state->always) return 0;
  LowLevelHandle* h = OpenLowLevel(target, kLowLevelRead, 0, 0, 0, nullptr);
  if (!h) return 0;  // nothing there to overwrite
  LowLevelClose(h, nullptr);
  if (state->never) return 1;
  ksw::cli::Print("Replace ");
  ksw::cli::PrintWide(target);
  ksw::cli::Print(" [y]es, [n]o, [A]lways, [N]ever: ");
  const int key = ksw::cli::ReadAnswerKey("yYAnNsS");
  if (key < 0) {
    // Input ended (a script ran out of answers, or had none): asking again would never end, and
    // replacing without an answer is not what the user chose.
    ksw::cli::Print("\nno answer could be read from standard input: ");
    ksw::cli::PrintWide(target);
    ksw::cli::Print(" is not replaced and the extraction stops (-o replaces existing files without asking)\n");
    state->cancelled = kOverwriteNoAnswer;
    return 2;
  }
  ksw::cli::Print("%c\n", key);
  switch (key) {
    case 'A': state->always = 1; return 0;
    case 'n': return 1;
    case 'N': state->never = 1; return 1;
    case 's':
    case 'S': state->cancelled = 1; return 2;
    default: return 0;  // y, Y
  }
}
