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
    // word          command                           mode expand own options handler
    {"l",           {Command::kList,                 0,  false, false, RunListCommand}},
    {"lc",          {Command::kListComposition,      0,  false, false, RunListCommand}},
    {"lv",          {Command::kListWide,             0,  false, false, RunListCommand}},
    {"lvc",         {Command::kListWideComposition,  0,  false, false, RunListCommand}},
    {"cr",          {Command::kCreateReference,      12, true,  false, RunCreateCommand}},
    {"crz",         {Command::kCreateReferenceZip,   12, true,  false, RunCreateFromZipCommand}},
    {"cz",          {Command::kCreateCompressed,     12, true,  false, RunCreateCommand}},
    {"czz",         {Command::kCreateCompressedZip,  12, true,  false, RunCreateFromZipCommand}},
    {"i",           {Command::kInsert,               4,  true,  false, RunInsertCommand}},
    {"iz",          {Command::kInsertZip,            4,  true,  false, RunInsertFromZipCommand}},
    {"t",           {Command::kTest,                 2,  true,  false, RunTestCommand}},
    {"av",          {Command::kAppendVersions,       4,  true,  false, RunAppendVersionsCommand}},
    {"x",           {Command::kExtract,              2,  false, false, RunExtractCommand}},
    {"xz",          {Command::kExtractZip,           2,  false, false, RunExtractToZipCommand}},
    {"c",           {Command::kCompare,              2,  true,  false, RunCompareCommand}},
    {"a",           {Command::kAddFiles,             4,  true,  false, RunAddFilesCommand}},
    {"d",           {Command::kDeleteFiles,          4,  false, false, RunDeleteFilesCommand}},
    {"dv",          {Command::kDeleteVersions,       4,  false, false, RunDeleteVersionsCommand}},
    {"rs",          {Command::kRestructure,          4,  false, false, RunDeleteVersionsCommand}},
    {"restructure", {Command::kRestructure,          4,  false, false, RunDeleteVersionsCommand}},
    {"m",           {Command::kRebuild,              0,  false, true,  RunRebuildCommand}},
    {"BuildPatch",  {Command::kBuildPatch,           0,  false, true,  RunBuildPatchCommand}},
};

constexpr CommandInfo kNoCommand{Command::kNone, 0, false, false, nullptr};

}  // namespace

Command FindCommand(const std::u16string& token) {
  const char16_t* word = token.c_str();
  if (*word == u'/' || *word == u'-') ++word;
  for (const CommandKeyword& k : kCommands) {
    if (CompareUnicodeAndAnsiString(word, k.word, 0) == 0) return k.info.command;
  }
  return Command::kNone;
}

const CommandInfo& GetCommandInfo(Command command) {
  for (const CommandKeyword& k : kCommands) {
    if (k.info.command == command) return k.info;
  }
  return kNoCommand;
}

}  // namespace ksw::cli
