// The command bodies of the command-line processor, one family per file; the keyword table
// (command_keywords.cpp) names the handler of each command.
#pragma once

#include "core/container/progress.h"
#include "core/platform/export.h"
#include "core/version/extract_version.h"
#include "interfaces/cmdline/command_context.h"

// x: "extracting : <target>" when a target file begins, " Done" or " Error <n>" when it ends, or
// " damaged" when the archive's bytes of it are (temporary files are not shown). user: null, or the
// extraction's own record of its error slot (commands_extract.cpp).
KSW_EXTERN_C void ConsoleExtractEventCallback(uint32_t event, ExtractEventRecord* record, void* user);
// c -verbose: "Testing file # <i> : <name>" per file and " : OK" or " Mismatch !" after it; the
// record's user value is the FileToCheck array. 1.
KSW_EXTERN_C int TestProgressCallback(ProgressRecord* record);

namespace ksw::cli {

// commands_list.cpp: l, lc, lv, lvc (the listing opens the archive itself).
int RunListCommand(CommandContext& context);
// commands_create.cpp: cr, cz.
int RunCreateCommand(CommandContext& context);
// commands_insert.cpp: i and t (rebuilding versions up to the latest, then inserting).
int RunInsertCommand(CommandContext& context);
int RunTestCommand(CommandContext& context);
// commands_extract.cpp: x.
int RunExtractCommand(CommandContext& context);
// The work of x (and xz): rebuilds the version of -v (or the latest) in the run's extract mode, with
// the files whose names match the name list's entries from firstPattern on (none: every file).
// finalSet null: the files are written under their names, relative to the current folder, asking
// before an existing file is replaced. finalSet given: they go to temporary files listed in *finalSet
// (FreeFileSet(*finalSet, 1), then ZtkFree). *version, when given, receives the version number.
// Reports every failure ("invalid version number", the engine's error block); 1/0.
int ExtractVersionFiles(CommandContext& context, uint32_t firstPattern, FileSet** finalSet, uint32_t* version);
// commands_compare.cpp: c.
int RunCompareCommand(CommandContext& context);
// commands_remix.cpp: av, a, d, dv and rs (one handler for dv and rs), m.
int RunAppendVersionsCommand(CommandContext& context);
int RunAddFilesCommand(CommandContext& context);
int RunDeleteFilesCommand(CommandContext& context);
int RunDeleteVersionsCommand(CommandContext& context);
int RunRebuildCommand(CommandContext& context);

}  // namespace ksw::cli
