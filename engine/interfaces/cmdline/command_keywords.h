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

// Open mode of a command that opens its archive itself (or none).
constexpr uint32_t kOpenedByHandler = 0;

struct CommandContext;
using CommandHandler = int (*)(CommandContext& context);

struct CommandInfo {
  Command command;
  uint32_t openMode;  // kZtkModeRead, kZtkModeReadWrite, kZtkModeCreate, or kOpenedByHandler
  bool expandNames;   // names are files on disk, else patterns of stored names
  bool ownOptions;    // the handler reads the rest of the line itself (no options, no names)
  CommandHandler handler;  // null: not available in this build
};

// The command a token names ("x", "/x", "-x", case ignored), or kNone.
Command FindCommand(const std::u16string& token);
const CommandInfo& GetCommandInfo(Command command);

}  // namespace ksw::cli
