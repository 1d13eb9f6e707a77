/*
 * Maps command words to their CommandInfo and looks entries up in both directions: FindCommand
 * goes from a typed token to a Command, and GetCommandInfo from a Command to its open mode, name
 * handling and handler. The kCommands table is the only source for both lookups, so a new command
 * needs just one row. A lookup that finds no row yields kNone or the kNoCommand entry rather than
 * failing.
 */
#include "interfaces/cmdline/command_keywords.h"

#include "core/base/wide_string.h"
#include "interfaces/cmdline/command_handlers.h"
#include "interfaces/cmdline/commands_build_patch.h"
#include "interfaces/cmdline/commands_zip.h"

namespace ksw::cli {

namespace {

struct CommandKeyword {
  const char* word;  // bare form; "/" and "-" forms are accepted as well
  CommandInfo info;
};

// The dispatch table: one line per keyword. A new command fills in its handler here.
constexpr CommandKeyword kCommands[] = {
    // word          command                           open mode          expand own options handler
    {"l",           {Command::kList,                 kOpenedByHandler,  false, false, RunListCommand}},
    {"lc",          {Command::kListComposition,      kOpenedByHandler,  false, false, RunListCommand}},
    {"lv",          {Command::kListWide,             kOpenedByHandler,  false, false, RunListCommand}},
    {"lvc",         {Command::kListWideComposition,  kOpenedByHandler,  false, false, RunListCommand}},
    {"cr",          {Command::kCreateReference,      kZtkModeCreate,    true,  false, RunCreateCommand}},
    {"crz",         {Command::kCreateReferenceZip,   kZtkModeCreate,    true,  false, RunCreateFromZipCommand}},
    {"cz",          {Command::kCreateCompressed,     kZtkModeCreate,    true,  false, RunCreateCommand}},
    {"czz",         {Command::kCreateCompressedZip,  kZtkModeCreate,    true,  false, RunCreateFromZipCommand}},
    {"i",           {Command::kInsert,               kZtkModeReadWrite, true,  false, RunInsertCommand}},
    {"iz",          {Command::kInsertZip,            kZtkModeReadWrite, true,  false, RunInsertFromZipCommand}},
    {"t",           {Command::kTest,                 kZtkModeRead,      true,  false, RunTestCommand}},
    {"av",          {Command::kAppendVersions,       kZtkModeReadWrite, true,  false, RunAppendVersionsCommand}},
    {"x",           {Command::kExtract,              kZtkModeRead,      false, false, RunExtractCommand}},
    {"xz",          {Command::kExtractZip,           kZtkModeRead,      false, false, RunExtractToZipCommand}},
    {"c",           {Command::kCompare,              kZtkModeRead,      true,  false, RunCompareCommand}},
    {"a",           {Command::kAddFiles,             kZtkModeReadWrite, true,  false, RunAddFilesCommand}},
    {"d",           {Command::kDeleteFiles,          kZtkModeReadWrite, false, false, RunDeleteFilesCommand}},
    {"dv",          {Command::kDeleteVersions,       kZtkModeReadWrite, false, false, RunDeleteVersionsCommand}},
    {"rs",          {Command::kRestructure,          kZtkModeReadWrite, false, false, RunDeleteVersionsCommand}},
    {"restructure", {Command::kRestructure,          kZtkModeReadWrite, false, false, RunDeleteVersionsCommand}},
    {"m",           {Command::kRebuild,              kOpenedByHandler,  false, true,  RunRebuildCommand}},
    {"BuildPatch",  {Command::kBuildPatch,           kOpenedByHandler,  false, true,  RunBuildPatchCommand}},
};

// Returned by reference when no row matches, so callers always get a valid object. Its null
// handler and kOpenedByHandler mode mean that nothing is opened or run for it.
constexpr CommandInfo kNoCommand{Command::kNone, kOpenedByHandler, false, false, nullptr};

}  // namespace

Command FindCommand(const std::u16string& token) {
  const char16_t* word = token.c_str();
  // Only one leading '/' or '-' is dropped, so "//x" is compared as "/x" and matches no row.
  if (*word == u'/' || *word == u'-') ++word;
  for (const CommandKeyword& k : kCommands) {
    // The first row whose word compares equal wins. Since "rs" and "restructure" both map to
    // kRestructure, either spelling selects the same command.
    if (CompareUnicodeAndAnsiString(word, k.word, 0) == 0) return k.info.command;
  }
  return Command::kNone;
}

const CommandInfo& GetCommandInfo(Command command) {
  for (const CommandKeyword& k : kCommands) {
    // Several rows can share a command. kRestructure has two rows with identical info, so
    // returning the first one loses nothing.
    if (k.info.command == command) return k.info;
  }
  // kNone and any Command without a row land here. Process rejects kNone as "bad command" before
  // it would call a handler.
  return kNoCommand;
}

}  // namespace ksw::cli
