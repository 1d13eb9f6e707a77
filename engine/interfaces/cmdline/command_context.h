// What a command of the command-line processor works with: the archive (opened in the mode its
// command needs), the settings and names of the run, and the console callbacks the commands share.
#pragma once

#include <cstdint>
#include <string>

#include "core/container/progress.h"
#include "core/container/ztk_file.h"
#include "core/platform/export.h"
#include "interfaces/cmdline/command_keywords.h"
#include "interfaces/cmdline/command_options.h"

// Prints "processing <name>" when a file starts and a line end when it is written. 1.
KSW_EXTERN_C int InsertProgressCallback(ProgressRecord* record);

namespace ksw::cli {

// A handler (CommandHandler) returns 1 for success and 0 for failure: the processor's result.
struct CommandContext {
  Command command;
  const std::u16string& archiveName;  // as given, with the default extension
  CommandRun& run;
  // Open in the command's mode; null for the commands that open it themselves. A command that
  // closes it (or replaces the file) sets it to null; otherwise the processor closes it. A new
  // archive (mode 12) is written under another name and takes archiveName when the command
  // succeeded; after a failure it is deleted and a file of that name stays as it was.
  ZtkFile* archive;
  // m and BuildPatch only: the rest of the line behind the archive name, options unread.
  const char16_t* restOfLine;
  // A new archive's name while it is written (a.ksw.part0), or null: failures name archiveName instead.
  const char16_t* stagingName = nullptr;
};

// "error in writing <archive>" and the engine's error block (when there is one; a block that names the
// staging file names the archive). Frees the block.
void ReportWriteFailure(const CommandContext& context, ErrorInfoBlock** err);
// True once the user asked to stop (Ctrl-C): the command undoes what it began and fails. Once its
// change is committed (MarkCommitted), a stop that comes later is too late to matter: false.
bool Interrupted();
// Called with true right after a command's change became final on disk (a new archive took its name, a
// rebuilt one replaced the old, a version was added), with false when a run starts.
void MarkCommitted(bool committed = true);
// Prints and frees an error block (nothing for a null block; freed without a word after a stop).
void ReportErrorBlock(ErrorInfoBlock** err);

}  // namespace ksw::cli
