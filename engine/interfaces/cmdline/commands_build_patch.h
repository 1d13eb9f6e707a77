// BuildPatch: the console's face of the single-file patch builder: an archive turning an old file into
// a new one, with the builder's compression and checksum options read from the rest of the line.
#pragma once

#include "core/platform/export.h"
#include "interfaces/cmdline/command_context.h"

// archive: the archive name (default extension applied); rest: the line behind it. 1 / 0.
KSW_EXTERN_C int DoBuildPatchCommand(const char16_t* archive, const char16_t* rest);

namespace ksw::cli {
int RunBuildPatchCommand(CommandContext& context);
}  // namespace ksw::cli
