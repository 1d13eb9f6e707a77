#include "interfaces/cmdline/command_context.h"

#include "core/platform/stop_request.h"
#include "interfaces/cmdline/console_text.h"

int InsertProgressCallback(ProgressRecord* record) {
  if (record->event == kProgressFileStarting) {
    ksw::cli::Print("processing ");
    ksw::cli::PrintWide(record->name);
    ksw::cli::FlushOutput();
  } else if (record->event == kProgressFileWritten) {
    ksw::cli::Print("\n");
  }
  return 1;
}

namespace ksw::cli {

namespace {

// The run's change reached the disk: a stop that comes later has nothing left to undo.
bool g_committed = false;

}  // namespace

bool Interrupted() { return plat::StopRequested() && !g_committed; }

void MarkCommitted(bool committed) { g_committed = committed; }

void ReportErrorBlock(ErrorInfoBlock** err) {
  if (!err || !*err) return;
  // A stop is reported once, by the processor, and not as the failure it makes of the work.
  if (!Interrupted()) PrintErrorInfoBlock(*err);
  FreeErrorInfoBlock(*err);
  *err = nullptr;
}

void ReportWriteFailure(const CommandContext& context, ErrorInfoBlock** err) {
  if (Interrupted()) {
    ReportErrorBlock(err);
    return;
  }
  EndOpenLine();
  Print("error in writing ");
  PrintWide(context.archiveName);
  Print("\n");
  if (err && *err && context.stagingName) {
    PrintErrorInfoBlockNaming(*err, context.stagingName, context.archiveName.c_str());
    FreeErrorInfoBlock(*err);
    *err = nullptr;
  }
  ReportErrorBlock(err);
}

}  // namespace ksw::cli
