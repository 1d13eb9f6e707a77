#include "interfaces/cmdline/command_context.h"

#include "interfaces/cmdline/console_text.h"

int InsertProgressCallback(ProgressRecord* record) {
  if (record->event == kProgressFileStarting) {
    ksw::cli::Print("processing ");
    ksw::cli::PrintWide(record->name);
  } else if (record->event == kProgressFileWritten) {
    ksw::cli::Print("\n");
  }
  return 1;
}

namespace ksw::cli {

void ReportErrorBlock(ErrorInfoBlock** err) {
  if (!err || !*err) return;
  PrintErrorInfoBlock(*err);
  FreeErrorInfoBlock(*err);
  *err = nullptr;
}

void ReportWriteFailure(const CommandContext& context, ErrorInfoBlock** err) {
  Print("error in writing ");
  PrintWide(context.archiveName);
  Print("\n");
  ReportErrorBlock(err);
}

}  // namespace ksw::cli
