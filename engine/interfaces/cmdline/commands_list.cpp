// The list commands l, lc, lv, lvc.
#include "interfaces/cmdline/archive_listing.h"
#include "interfaces/cmdline/command_handlers.h"

namespace ksw::cli {

int RunListCommand(CommandContext& context) {
  const Command c = context.command;
  const bool wide = c == Command::kListWide || c == Command::kListWideComposition;
  const bool composition = c == Command::kListComposition || c == Command::kListWideComposition;
  const CommandRun& run = context.run;
  // A complete listing is a success; an archive that cannot be opened or read is not.
  return ListArchiveContent(context.archiveName.c_str(), run.firstVersion, run.lastVersion, run.names, wide,
                            composition) == 0
             ? 1
             : 0;
}

}  // namespace ksw::cli
