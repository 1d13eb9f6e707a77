#include "interfaces/cmdline/commands_insert.h"

#include <vector>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/container/directory_info.h"
#include "core/patch/file_set_release.h"
#include "core/platform/platform.h"
#include "core/version/address_space_fit.h"
#include "core/version/extract_patch.h"
#include "core/version/file_set_builder.h"
#include "core/version/insert_version.h"
#include "interfaces/cmdline/archive_damage.h"
#include "interfaces/cmdline/command_handlers.h"
#include "interfaces/cmdline/console_text.h"

int AdaptFeatureFromAllVersions(ZtkFile* archive) {
  uint32_t n = 0;
  int result = 0;
  DirectoryInfo** infos = ReadAllDirInfo(archive, &n, 0xFFFFFFFF, &result);
  if (!infos) return n == 0 && result == 0 ? 1 : 0;
  AdaptZtkFileFeature(archive, infos, n);
  FreeAllDirInfo(infos, n);
  return 1;
}

namespace ksw::cli {

std::vector<FileToAdd> FilesToAdd(const CommandRun& run) {
  std::vector<FileToAdd> files(GetNbElemSA(run.names), FileToAdd{});
  for (uint32_t i = 0; i < files.size(); ++i) {
    const CommandFileEntry* e = EntryAt(run.names, i);
    files[i].name = e->name;
    files[i].sourcePath = e->diskPath;
  }
  return files;
}

PreviousFiles::PreviousFiles(const FileSet& rebuilt) {
  entries_ = CreateCommandNameList();
  if (!entries_) return;
  for (uint32_t i = 0; i < rebuilt.count; ++i) {
    const FileItem& item = rebuilt.items[i];
    if (!item.name) continue;
    if (InsertEntry(entries_, item.path, item.name, i) == AddOutcome::kNoMatch) return;
  }
  ok_ = true;
}

PreviousFiles::~PreviousFiles() { DeleteStaticArray_C(entries_); }

const CommandFileEntry* PreviousFiles::Find(const char16_t* name, const StaticArray* renames) const {
  uint32_t position = 0;
  CommandFileEntry key{nullptr, const_cast<char16_t*>(name), 0};
  if (FindSameElemPosSA(entries_, &key, &position)) return EntryAt(entries_, position);
  // The rename list is sorted by the new name (its second field, like the entries' names).
  if (!renames || !FindSameElemPosSA(renames, &key, &position)) return nullptr;
  const auto* pair = static_cast<const RenamePair*>(GetElemPtrSA(renames, position));
  key.name = pair->oldName;
  if (FindSameElemPosSA(entries_, &key, &position)) return EntryAt(entries_, position);
  return nullptr;
}

bool NothingToAdd(const CommandContext& context) {
  if (GetNbElemSA(context.run.names) != 0) return false;
  EndOpenLine();
  Print("nothing to add: the names given match no file, so ");
  PrintWide(context.archiveName);
  Print(" is not written\n");
  return true;
}

namespace {

// A file set freed with its temporary files (base files of the user are never temporary).
struct OwnedSet {
  FileSet set{};
  OwnedSet() { InitFileSet(&set); }
  ~OwnedSet() { FreeFileSet(&set, 1); }
};

int InvalidVersion() {
  Print("invalid version number\n");
  return 0;
}

// Every patch to rebuild up to the target, and (inserting) every new file patched against the target's
// file of its name, has a previous file this program can hold whole; else the file is named, before
// anything is rebuilt (a 32-bit program and a file of gigabytes).
bool ReferencesFit(CommandContext& context, DirectoryInfo* const* infos, uint32_t base, uint32_t target,
                   bool inserting) {
  const uint64_t space = plat::AddressSpaceBytes();
  ErrorInfoBlock* err = nullptr;
  int r = CheckPatchReferencesFit(infos, base, target, space, &err);
  const DirectoryInfo& latest = *infos[target];
  const uint32_t count = GetNbElemSA(context.run.names);
  for (uint32_t i = 0; inserting && r == 0 && i < count; ++i) {
    const char16_t* name = EntryAt(context.run.names, i)->name;
    for (uint32_t k = 0; r == 0 && k < latest.fileCount; ++k) {
      if (!ViewFitsAddressSpace(latest.files[k].size, space) && zkUnicodeStrcmpi(latest.files[k].name, name) == 0)
        r = CheckReferenceFits(name, latest.files[k].size, space, &err);
    }
  }
  if (r == 0) return true;
  ReportErrorBlock(&err);
  return false;
}

int InsertFromFiles(CommandContext& context, const FileSet& latest) {
  CommandRun& run = context.run;
  if (NothingToAdd(context)) return 0;
  PreviousFiles previous(latest);
  if (!previous.ok()) {
    ReportWriteFailure(context, nullptr);
    return 0;
  }
  const uint32_t count = GetNbElemSA(run.names);
  std::vector<FileToAdd> files = FilesToAdd(run);
  for (uint32_t i = 0; i < count; ++i) {
    const CommandFileEntry* e = EntryAt(run.names, i);
    if (const CommandFileEntry* p = previous.Find(e->name, run.renames)) {
      files[i].referencePath = p->diskPath;
      files[i].previousIndex = p->index;
    }
  }
  ErrorInfoBlock* err = nullptr;
  const int rc =
      InsertDirectoryinZtkFile(context.archive, TYPEDIR_PATCHFROMPREVIOUS, count, files.data(), 0, run.versionName,
                               run.versionComment, &run.compression, InsertProgressCallback, 0, &err);
  if (rc == 0) {
    MarkCommitted();  // the version is in the archive on disk
    return 1;
  }
  ReportWriteFailure(context, &err);
  return 0;
}

}  // namespace

int RebuildThenInsert(CommandContext& context, InsertStep insert) {
  CommandRun& run = context.run;
  ZtkFile* archive = context.archive;
  if (insert && run.firstVersion != kNotGiven) {
    // A new version always follows the latest one.
    Print("-v cannot be used to add a version\n");
    ReportWriteFailure(context, nullptr);
    return 0;
  }
  ReadableVersions all(archive);
  if (!all.infos) return ReportUnreadableVersions(context.archiveName, all);
  // A new version would follow one that cannot be rebuilt, in an archive whose table is in doubt.
  if (insert && all.Damaged()) {
    RefuseDamagedArchive(context.archiveName, all.damaged, all.total);
    return 0;
  }
  const uint32_t n = all.count;
  // A test names the version it cannot reach: without -v it tests those before it, then fails.
  const bool testBeforeDamage = !insert && all.Damaged() && run.firstVersion == kNotGiven;
  if (!insert && all.Damaged() && (n == 0 || (run.firstVersion != kNotGiven && run.firstVersion >= n &&
                                              run.firstVersion < all.total))) {
    ReportDamagedVersion(context.archiveName, all.damaged, all.total);
    return 0;
  }
  // New versions keep carrying the checksums the archive's versions have.
  if (n) AdaptZtkFileFeature(archive, all.infos, n);
  if (run.onlyLatest && n > 0) {
    KeepOnlyFilesOfVersion(all.infos[n - 1], run.names);
  } else if (run.onlyVersionGiven) {
    if (run.onlyVersion >= n) return InvalidVersion();
    KeepOnlyFilesOfVersion(all.infos[run.onlyVersion], run.names);
  }
  const uint32_t target = (!insert && run.firstVersion != kNotGiven) ? run.firstVersion : n - 1;
  const uint32_t base = run.baseVersion != kNotGiven ? run.baseVersion : 0;
  if (n == 0 || target >= n || base > target) return InvalidVersion();
  if (!ReferencesFit(context, all.infos, base, target, insert != nullptr)) return 0;

  OwnedSet previous;
  bool havePrevious = false;
  uint32_t start = base;
  const uint32_t baseType = all.infos[base]->directoryType;
  if (baseType != TYPEDIR_FILEINSERTING_STORE && baseType != TYPEDIR_FILEINSERTING_DEFLATE) {
    // The files of the base version are the user's: every one must be there with its size.
    uint32_t allFound = 1;
    const bool forcePaths = context.command == Command::kInsertZip && base == target;
    const int rc = CreateFileSetForVersion(archive, &previous.set, base, run.baseFolder.c_str(), run.KnownBaseFiles(),
                                           all.infos[base], &allFound,
                                           {.verbose = true, .buildPaths = forcePaths, .checkReferenceTypes = true},
                                           nullptr);
    if (rc != 0 || !allFound) {
      Print("base files of version %u missing\n", base);
      return 0;
    }
    havePrevious = true;
    start = base + 1;
  }
  for (uint32_t v = start; v <= target; ++v) {
    OwnedSet current;
    ErrorInfoBlock* err = nullptr;
    if (CreateFileSetForVersion(archive, &current.set, v, u"", nullptr, all.infos[v], nullptr,
                                {.verbose = true, .explicitDate = true}, &err) != 0) {
      Print("error create fileset %u\n", v);
      if (!ReportDamage(context.archiveName, v, &err)) ReportErrorBlock(&err);
      return 0;
    }
    current.set.carry = 1;
    if (ExtractPatch(archive, havePrevious ? &previous.set : nullptr, &current.set, v, all.infos[v], 1, 1, 0, nullptr,
                     nullptr, 0, nullptr, nullptr, &err) != 0) {
      Print("error ExtractPatch %u\n", v);
      if (Interrupted() || !ReportDamage(context.archiveName, v, &err)) ReportErrorBlock(&err);
      return 0;
    }
    FreeFileSet(&previous.set, 1);
    previous.set = current.set;
    InitFileSet(&current.set);
    havePrevious = true;
  }
  if (testBeforeDamage) {
    ReportDamagedVersion(context.archiveName, all.damaged, all.total);
    return 0;
  }
  if (!insert) return 1;
  return insert(context, previous.set);
}

int RunInsertCommand(CommandContext& context) {
  // Said before the latest version is rebuilt, which may take long.
  if (NothingToAdd(context)) return 0;
  return RebuildThenInsert(context, InsertFromFiles);
}

int RunTestCommand(CommandContext& context) { return RebuildThenInsert(context, nullptr); }

}  // namespace ksw::cli
