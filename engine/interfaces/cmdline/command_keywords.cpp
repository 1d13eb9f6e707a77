#include "interfaces/cmdline/command_keywords.h"

#include "core/base/wide_string.h"

namespace ksw::cli {

namespace {

struct CommandKeyword {
  const char* word;  // bare form; "/" and "-" forms are accepted as well
  CommandInfo info;
};

constexpr CommandKeyword kCommands[] = {
    {"l", {Command::kList, 2, false}},
    {"lc", {Command::kListComposition, 2, false}},
    {"lv", {Command::kListWide, 2, false}},
    {"lvc", {Command::kListWideComposition, 2, false}},
    {"cr", {Command::kCreateReference, 12, true}},
    {"crz", {Command::kCreateReferenceZip, 12, true}},
    {"cz", {Command::kCreateCompressed, 12, true}},
    {"czz", {Command::kCreateCompressedZip, 12, true}},
    {"i", {Command::kInsert, 4, true}},
    {"iz", {Command::kInsertZip, 4, true}},
    {"t", {Command::kTest, 2, true}},
    {"av", {Command::kAppendVersions, 4, true}},
    {"x", {Command::kExtract, 2, false}},
    {"xz", {Command::kExtractZip, 2, false}},
    {"c", {Command::kCompare, 2, true}},
    {"a", {Command::kAddFiles, 4, true}},
    {"d", {Command::kDeleteFiles, 4, false}},
    {"dv", {Command::kDeleteVersions, 4, false}},
    {"rs", {Command::kRestructure, 4, false}},
    {"restructure", {Command::kRestructure, 4, false}},
    {"m", {Command::kRebuild, 0, false}},
    {"BuildPatch", {Command::kBuildPatch, 0, false}},
};

constexpr CommandInfo kNoCommand{Command::kNone, 0, false};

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
