// The command bodies of the command-line processor, one family per file; the keyword table
// (command_keywords.cpp) names the handler of each command.
#pragma once

#include "core/container/progress.h"
#include "core/platform/export.h"
#include "core/version/extract_version.h"
#include "interfaces/cmdline/command_context.h"

// x: "extracting : <target>" when a target file begins, " Done" or " Error <n>" when it ends
// (temporary files are not shown).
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
// commands_compare.cpp: c.
int RunCompareCommand(CommandContext& context);

}  // namespace ksw::cli
