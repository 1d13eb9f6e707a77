#include "interfaces/cmdline/commands_zip.h"

#include <vector>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/container/tag_list.h"
#include "core/container/tag_set.h"
#include "core/io/file_operations.h"
#include "core/patch/file_set_release.h"
#include "core/version/insert_version.h"
#include "core/version/multi_extract.h"
#include "interfaces/cmdline/command_handlers.h"
#include "interfaces/cmdline/commands_insert.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/zip/zip_export.h"
#include "interfaces/zip/zip_import.h"

namespace ksw::cli {

namespace {

// The entries of a ZIP file as files to add; their temporary copies are deleted with the record.
class ZipEntries {
 public:
  ZipEntries() { ClearFileToAddArrayWithDelete(&array_, 0, 0); }
  ~ZipEntries() { ClearFileToAddArrayWithDelete(&array_, 1, 1); }
  ZipEntries(const ZipEntries&) = delete;
  ZipEntries& operator=(const ZipEntries&) = delete;

  // Imports the ZIP file; false after "error in processing zipfile", or after naming two files that
  // would be stored under one name (as cz names two such files on disk).
  bool Load(const char16_t* zipPath) {
    ksw::zip::NameClash clash;
    if (!zipPath || !ksw::zip::BuildFtaArrayFromZipfileWide(&array_, zipPath, &clash)) {
      if (clash.first.empty()) {
        Print("error in processing zipfile\n");
      } else {
        PrintWide(clash.first);
        Print(" and ");
        PrintWide(clash.second);
        Print(" of ");
        PrintWide(zipPath);
        Print(" would both be stored as ");
        PrintWide(clash.first);
        Print("\n");
      }
      return false;
    }
    return true;
  }
  FileToAddArray& array() { return array_; }

 private:
  FileToAddArray array_{};
};

int InsertFromZip(CommandContext& context, const FileSet& latest) {
  CommandRun& run = context.run;
  if (GetNbElemSA(run.names) != 1) {
    Print("Error in parameter : just one zipfile for iz");
    return 0;
  }
  ZipEntries zip;
  if (!zip.Load(EntryAt(run.names, 0)->diskPath)) return 0;
  PreviousFiles previous(latest);
  if (!previous.ok()) {
    ReportWriteFailure(context, nullptr);
    return 0;
  }
  FileToAddArray& files = zip.array();
  for (uint32_t i = 0; i < files.count; ++i) {
    if (const CommandFileEntry* p = previous.Find(files.entries[i].name, run.renames)) {
      files.entries[i].referencePath = p->diskPath;  // borrowed: cleared before the record is freed
      files.entries[i].previousIndex = p->index;
    }
  }
  ErrorInfoBlock* err = nullptr;
  const int rc = InsertDirectoryinZtkFile(context.archive, TYPEDIR_PATCHFROMPREVIOUS, files.count, files.entries, 0,
                                          run.versionName, run.versionComment, &run.compression,
                                          InsertProgressCallback, 0, &err);
  for (uint32_t i = 0; i < files.count; ++i) files.entries[i].referencePath = nullptr;
  if (rc == 0) {
    MarkCommitted();
    return 1;
  }
  ReportWriteFailure(context, &err);
  return 0;
}

// The ZIP comment of a version: its name, and its comment behind CR LF when it has one.
std::u16string VersionText(ZtkFile* archive, uint32_t version) {
  TagBlockFloat* set = GetZtkTagBlockFloat(archive);
  auto text = [&](uint32_t tag, std::u16string* out) {
    const void* data = nullptr;
    uint32_t length = 0;
    if (!set || !GetTagBlockFloat(set, version, kTagSetDirectorySubid, tag, &data, &length) || !data) return false;
    // The stored text carries its terminator; never read past the tag's bytes.
    const auto* p = static_cast<const char16_t*>(data);
    for (uint32_t i = 0; i < length / 2 && p[i]; ++i) out->push_back(p[i]);
    return true;
  };
  std::u16string result, comment;
  text(kTagVersionName, &result);
  if (text(kTagVersionComment, &comment)) result += u"\r\n" + comment;
  return result;
}

}  // namespace

int RunCreateFromZipCommand(CommandContext& context) {
  CommandRun& run = context.run;
  if (GetNbElemSA(run.names) != 1) {
    // A failure without a word leaves the user guessing (a folder given, or none, or several files).
    Print(context.command == Command::kCreateReferenceZip ? "Error in parameter : just one zipfile for crz\n"
                                                          : "Error in parameter : just one zipfile for czz\n");
    return 0;
  }
  ZipEntries zip;
  if (!zip.Load(EntryAt(run.names, 0)->diskPath)) return 0;
  FileToAddArray& files = zip.array();
  Print("creating ");
  PrintWide(context.archiveName);
  // Folder entries are passed over by the insertion: they are no files of the version.
  uint32_t fileCount = 0;
  for (uint32_t i = 0; i < files.count; ++i) fileCount += files.entries[i].isFolder ? 0 : 1;
  Print(" with %u files from zip\n", fileCount);
  const uint32_t type = context.command == Command::kCreateReferenceZip ? TYPEDIR_FILECRCONLY
                                                                         : TYPEDIR_FILEINSERTING_DEFLATE;
  ErrorInfoBlock* err = nullptr;
  const int rc = InsertDirectoryinZtkFile(context.archive, type, files.count, files.entries, 0, run.versionName,
                                          run.versionComment, &run.compression, InsertProgressCallback, 0, &err);
  if (rc == 0) return 1;
  ReportWriteFailure(context, &err);
  return 0;
}

int RunInsertFromZipCommand(CommandContext& context) { return RebuildThenInsert(context, InsertFromZip); }

int RunExtractToZipCommand(CommandContext& context) {
  CommandRun& run = context.run;
  // The ZIP file is the first name of the command line (not the first in sort order: a pattern that
  // sorts before it must not become the file that is overwritten); the other names are patterns.
  // A name beginning with '*' is a pattern (an in-memory file would vanish with the process).
  if (run.firstNameToken.empty() || run.firstNameToken[0] == u'*') {
    Print("error : a zipfile must be specified\n");
    return 0;
  }
  const std::u16string& zipName = run.firstNameToken;
  // The ZIP file replaces whatever has its name once it is complete: never the archive being read.
  if (IsSameFile(zipName.c_str(), context.archiveName.c_str())) {
    Print("cannot overwrite the archive: ");
    PrintWide(zipName);
    Print("\n");
    return 0;
  }
  // The other names are the patterns: the ZIP file's own entry leaves the list.
  uint32_t position = 0;
  CommandFileEntry key{nullptr, const_cast<char16_t*>(zipName.c_str()), 0};
  if (FindSameElemPosSA(run.names, &key, &position)) DeleteElemSA(run.names, position, 1);
  FileSet* finalSet = nullptr;
  uint32_t version = 0;
  const int extracted = ExtractVersionFiles(context, 0, &finalSet, &version);
  int result = 0;
  if (extracted && finalSet) {
    // The entries carry the dates recorded in the archive.
    for (uint32_t i = 0; i < finalSet->count; ++i) {
      if (finalSet->items[i].mode != kFileItemNotWanted) finalSet->items[i].explicitDate = 1;
    }
    const std::u16string comment = VersionText(context.archive, version);
    ErrorInfoBlock* err = nullptr;
    result = BuildZipFileFromFileSet(finalSet, zipName.c_str(), -1, comment.c_str(), nullptr, nullptr, 100, 200, &err);
    ReportErrorBlock(&err);
  }
  if (finalSet) {
    FreeFileSet(finalSet, 1);
    ZtkFree(finalSet);
  }
  return result;
}

bool LoadBaseZipFiles(const std::u16string& zipName, CommandRun& run) {
  // A second -bz replaces the first: its copies are the run's own temporary files.
  FreeFileSet(&run.baseZipFiles, 1);
  if (ksw::zip::BuildFileSetFromZipFileWide(zipName.c_str(), &run.baseZipFiles, 1)) return true;
  FreeFileSet(&run.baseZipFiles, 1);
  Print("error in processing base zipfile\n");
  return false;
}

}  // namespace ksw::cli
