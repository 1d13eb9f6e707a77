#include "interfaces/cmdline/commands_build_patch.h"

int DoBuildPatchCommand(const char16_t*, const char16_t*) { return 0; }

namespace ksw::cli {
int RunBuildPatchCommand(CommandContext& context) {
  return DoBuildPatchCommand(context.archiveName.c_str(), context.restOfLine);
}
}  // namespace ksw::cli
