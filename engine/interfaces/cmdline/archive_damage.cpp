/*
 * Reads an archive's versions up to the first damaged directory and prints the damage messages.
 * ReadableVersions owns the information it read, and the report functions print to the console,
 * freeing the engine's error report when they consume it.
 */
#include "interfaces/cmdline/archive_damage.h"

#include "interfaces/cmdline/console_text.h"

namespace ksw::cli {

ReadableVersions::ReadableVersions(ZtkFile* archive, uint32_t n) {
  ZtkGetNbDir(archive, &total, nullptr);
  int result = 0;
  infos = ReadReadableDirInfo(archive, &count, n, &damaged, &result);
  // With no information there is nothing to free, so count drops to 0 and the destructor skips
  // FreeAllDirInfo.
  if (!infos) count = 0;
}

ReadableVersions::~ReadableVersions() {
  if (infos) FreeAllDirInfo(infos, count);
}

void ReportDamagedVersion(const std::u16string& archive, uint32_t version, uint32_t total) {
  EndOpenLine();
  PrintWide(archive);
  Print(" is damaged: version %u: damaged directory", version);
  // The versions after it are patches on it, or written after it: none of them is read.
  if (version + 1 < total) Print(" (versions %u to %u cannot be read)", version, total - 1);
  Print("\n");
}

void RefuseDamagedArchive(const std::u16string& archive, uint32_t version, uint32_t total) {
  ReportDamagedVersion(archive, version, total);
  Print("nothing is written to a damaged archive; it stays as it is");
  // Only versions before the damaged one can be copied, so damage at version 0 gives no
  // suggestion.
  if (version > 0) {
    Print(" (m ");
    PrintWide(archive);
    if (version == 1) Print(" <new archive> copies version 0 into a new archive)");
    if (version > 1) Print(" <new archive> copies versions 0 to %u into a new archive)", version - 1);
  }
  Print("\n");
}

bool ReportUnreadableVersions(const std::u16string& archive, const ReadableVersions& versions) {
  if (versions.Damaged()) {
    ReportDamagedVersion(archive, versions.damaged, versions.total);
  } else {
    Print("error reading ");
    PrintWide(archive);
    Print("\n");
  }
  return false;
}

bool ReportDamage(const std::u16string& archive, uint32_t version, ErrorInfoBlock** err) {
  if (!err || !IsDamageReport(*err)) return false;
  EndOpenLine();
  PrintWide(archive);
  Print(" is damaged");
  const char16_t* file = ErrorFileName(*err);
  // An archive-wide report names the archive itself as its file.
  const bool fileKnown = file && *file && archive != file && version != 0xFFFFFFFFu;
  if (version != 0xFFFFFFFFu) Print(": version %u", version);
  if (fileKnown) {
    Print(", file ");
    PrintWide(file);
  }
  // A cause reported by the archive's reader ends with the archive's name, said already.
  std::u16string detail = DamageDetail(*err);
  const std::u16string own = u": " + archive;
  // Example: archive "a.ztk" with detail "bad block: a.ztk" prints "bad block".
  if (detail.size() > own.size() && detail.compare(detail.size() - own.size(), own.size(), own) == 0)
    detail.resize(detail.size() - own.size());
  Print(": ");
  PrintWide(detail);
  Print("\n");
  FreeErrorInfoBlock(*err);
  *err = nullptr;
  return true;
}

}  // namespace ksw::cli
