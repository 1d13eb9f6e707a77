#include "interfaces/cmdline/command_context.h"

#include <algorithm>

#include "core/platform/platform.h"
#include "core/platform/stop_request.h"
#include "interfaces/cmdline/console_text.h"

namespace {

// A file this large shows, on a console, how much of it has been read: a percentage behind its name,
// written over as the reading goes on and wiped before the line ends. Redirected output gets none.
constexpr uint64_t kFileWithPercentage = uint64_t(4) << 20;
int g_percentShown = -1;  // the percentage behind the current file's name; -1: none

void ShowPercentage(const ProgressRecord& record) {
  if (record.fileSize < kFileWithPercentage || !ksw::plat::ConsoleOutputIsTerminal()) return;
  const int percent = int(std::min<uint64_t>(record.filePlainDone, record.fileSize) * 100 / record.fileSize);
  if (percent == g_percentShown) return;
  ksw::cli::Print("%s%3d%%", g_percentShown < 0 ? " " : "\b\b\b\b", percent);
  ksw::cli::FlushOutput();
  g_percentShown = percent;
}

void WipePercentage() {
  if (g_percentShown < 0) return;
  ksw::cli::Print("\b\b\b\b\b     \b\b\b\b\b");
  g_percentShown = -1;
}

}  // namespace

int InsertProgressCallback(ProgressRecord* record) {
  if (record->event == kProgressFileStarting) {
    g_percentShown = -1;
    ksw::cli::Print("processing ");
    ksw::cli::PrintWide(record->name);
    ksw::cli::FlushOutput();
  } else if (record->event == kProgressPiece) {
    ShowPercentage(*record);
  } else if (record->event == kProgressFileWritten) {
    WipePercentage();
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
