// What the commands say about a damaged archive: the versions that can still be read, the first
// version whose directory cannot be, and "<archive> is damaged: ..." where an engine report would
// otherwise blame an input/output error, a bad parameter or a version number.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"

namespace ksw::cli {

// Every version's information up to the first one whose directory cannot be read.
struct ReadableVersions {
  DirectoryInfo** infos = nullptr;  // null only when memory ran out (or a stop)
  uint32_t count = 0;               // versions 0 to count - 1 were read
  uint32_t total = 0;               // versions the archive's table names
  uint32_t damaged = kNoDamagedDirectory;
  // Versions 0 to n - 1 (all when n is 0xFFFFFFFF).
  explicit ReadableVersions(ZtkFile* archive, uint32_t n = 0xFFFFFFFFu);
  ~ReadableVersions();
  ReadableVersions(const ReadableVersions&) = delete;
  ReadableVersions& operator=(const ReadableVersions&) = delete;
  bool Damaged() const { return damaged != kNoDamagedDirectory; }
};

// "<archive> is damaged: version <v>: damaged directory", and which later versions it takes along.
void ReportDamagedVersion(const std::u16string& archive, uint32_t version, uint32_t total);
// The refusal of a command that would write to a damaged archive: the damaged version, that nothing
// was changed, and the command that saves the versions before it.
void RefuseDamagedArchive(const std::u16string& archive, uint32_t version, uint32_t total);
// For versions that could not be read at all: the damaged version's report (when one was seen) or
// "error reading <archive>". Always false, so that a command can return it.
bool ReportUnreadableVersions(const std::u16string& archive, const ReadableVersions& versions);
// "<archive> is damaged[: version <v>][, file <f>]: <what was found>" when the engine's report is one
// of damaged bytes (the report is then freed); false, with the report untouched, for any other.
// version 0xFFFFFFFF: not known.
bool ReportDamage(const std::u16string& archive, uint32_t version, ErrorInfoBlock** err);

}  // namespace ksw::cli
