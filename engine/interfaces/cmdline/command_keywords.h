// The commands of the command-line processor: their keywords, the open mode of the archive each
// needs, whether its names are files to expand on disk or patterns, and the handler that runs it.
#pragma once

#include <cstdint>
#include <string>

namespace ksw::cli {

enum class Command {
  kNone, kList, kListComposition, kListWide, kListWideComposition, kCreateReference, kCreateReferenceZip,
  kCreateCompressed, kCreateCompressedZip, kInsert, kInsertZip, kTest, kAppendVersions, kExtract,
  kExtractZip, kCompare, kAddFiles, kDeleteFiles, kDeleteVersions, kRestructure, kRebuild, kBuildPatch,
};

struct CommandContext;
using CommandHandler = int (*)(CommandContext& context);

struct CommandInfo {
  Command command;
  uint32_t openMode;  // 2 read, 4 read and write, 12 create; 0: the command opens the archive itself
  bool expandNames;   // names are files on disk, else patterns of stored names
  bool ownOptions;    // the handler reads the rest of the line itself (no options, no names)
  CommandHandler handler;  // null: not available in this build
};

// The command a token names ("x", "/x", "-x", case ignored), or kNone.
Command FindCommand(const std::u16string& token);
const CommandInfo& GetCommandInfo(Command command);

}  // namespace ksw::cli
