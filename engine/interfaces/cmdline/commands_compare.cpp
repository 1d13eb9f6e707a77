// c: one version compared with the real files of a folder (size, CRC-32 and every stored hash).
#include <vector>

#include "core/container/ztk_file.h"
#include "core/patch/file_set_release.h"
#include "core/version/check_version.h"
#include "core/version/file_set_builder.h"
#include "interfaces/cmdline/archive_damage.h"
#include "interfaces/cmdline/command_handlers.h"
#include "interfaces/cmdline/console_text.h"

// The progress callback is installed only with -verbose. record->user carries the FileToCheck
// array that was passed as a uintptr_t, so the written-event line reads the comparison flag at
// that file index. It returns 1 for every event.
int TestProgressCallback(ProgressRecord* record) {
  const auto* files = reinterpret_cast<const FileToCheck*>(record->user);
  if (record->event == kProgressFileStarting) {
    if (record->skip) {
      ksw::cli::Print("ignore file %u\n", record->fileIndex);
    } else {
      ksw::cli::Print("Testing file # %u : ", record->fileIndex);
      ksw::cli::PrintWide(record->name);
    }
  } else if (record->event == kProgressFileWritten && !record->skip) {
    ksw::cli::Print(files && files[record->fileIndex].same ? " : OK\n" : " Mismatch !\n");
  }
  return 1;
}

namespace ksw::cli {

int RunCompareCommand(CommandContext& context) {
  CommandRun& run = context.run;
  // When no version is given, version 0 is compared.
  const uint32_t version = run.firstVersion != kNotGiven ? run.firstVersion : 0;
  uint32_t n = 0;
  // A read failure and a version at or past the count n both stop here; with n = 3, only versions
  // 0 to 2 pass.
  if (ZtkGetNbDir(context.archive, &n, nullptr) != 0 || version >= n) {
    Print("invalid version number\n");
    return 0;
  }
  FileSet set;
  InitFileSet(&set);
  uint32_t allFound = 1;
  // Missing and wrong-sized files are reported by the builder and keep no path.
  CreateFileSetForVersion(context.archive, &set, version, run.baseFolder.c_str(), run.KnownBaseFiles(), nullptr,
                          &allFound,
                          {.verbose = true, .buildPaths = true, .checkReferenceTypes = true, .checkDataTypes = true},
                          nullptr);
  // When the damaged directory is the requested version, the set is released and the damage is
  // reported instead of running a comparison.
  if (ksw::ZtkDamagedDirectory(context.archive) == version) {
    FreeFileSet(&set, 0);
    ReportDamagedVersion(context.archiveName, version, n);
    return 0;
  }
  std::vector<FileToCheck> files(set.count);
  for (uint32_t i = 0; i < set.count; ++i) {
    // A file the builder left without a path is marked to be skipped. Its comparison flag starts
    // at 0, so it still turns the final result into a mismatch.
    files[i] = FileToCheck{set.items[i].path, set.items[i].name, set.items[i].path ? 0u : 1u, 0};
  }
  ErrorInfoBlock* err = nullptr;
  const int rc = CheckDirectoryCrcWithRealFileSet(context.archive, version, set.count, files.data(),
                                                  run.verbose ? TestProgressCallback : nullptr,
                                                  reinterpret_cast<uintptr_t>(files.data()), &err);
  // The result is 1 only when the check returned 0, the builder found every file, and every entry
  // compared equal.
  bool same = rc == 0 && allFound;
  for (const FileToCheck& f : files) {
    same = same && f.same == 1;
    // Files not found or of another size were named by the builder, and -verbose names each mismatch.
    if (rc == 0 && !f.skip && f.same != 1 && !run.verbose) {
      Print("file ");
      PrintWide(f.path);
      Print(" differs\n");
    }
  }
  ReportErrorBlock(&err);
  FreeFileSet(&set, 0);
  Print(same ? "version base comparing ok\n" : "version base comparing mismatch\n");
  return same ? 1 : 0;
}

}  // namespace ksw::cli
