// The ZIP commands of the command-line processor: crz and czz (a new archive from the entries of
// one ZIP file), iz (a new version from one ZIP file), xz (a version written into a ZIP file), and
// the -bz option (base files taken from a ZIP file).
#pragma once

#include <string>

#include "interfaces/cmdline/command_context.h"

namespace ksw::cli {

// crz (version 0 of checksums only) and czz (version 0 with the contents compressed).
int RunCreateFromZipCommand(CommandContext& context);
// iz: the versions rebuilt up to the latest, then a new version from the ZIP file patched against it.
int RunInsertFromZipCommand(CommandContext& context);
// xz: one version rebuilt into temporary files and written into a ZIP file; the ZIP file is the
// first name of the command line, the other names are patterns of the files to write.
int RunExtractToZipCommand(CommandContext& context);

// -bz: fills the run's base ZIP file set from the ZIP file. false after "error in processing base
// zipfile" (the set is then empty).
bool LoadBaseZipFiles(const std::u16string& zipName, CommandRun& run);

}  // namespace ksw::cli
