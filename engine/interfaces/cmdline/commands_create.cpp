// cr and cz: a new archive whose version 0 holds the listed files as checksums only (cr) or with
// their contents compressed (cz).
#include <vector>

#include "core/version/insert_version.h"
#include "interfaces/cmdline/command_handlers.h"
#include "interfaces/cmdline/commands_insert.h"
#include "interfaces/cmdline/console_text.h"

namespace ksw::cli {

int RunCreateCommand(CommandContext& context) {
  CommandRun& run = context.run;
  if (NothingToAdd(context)) return 0;
  std::vector<FileToAdd> files = FilesToAdd(run);
  const uint32_t count = uint32_t(files.size());
  Print("creating ");
  PrintWide(context.archiveName);
  Print(" with %u files\n", count);
  const uint32_t type = context.command == Command::kCreateReference ? 1 : 3;
  ErrorInfoBlock* err = nullptr;
  const int rc = InsertDirectoryinZtkFile(context.archive, type, count, files.data(), 0, run.versionName,
                                          run.versionComment, &run.compression, InsertProgressCallback, 0, &err);
  if (rc == 0) return 1;
  ReportWriteFailure(context, &err);
  return 0;
}

}  // namespace ksw::cli
