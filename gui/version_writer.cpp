/*
 * Writes archives through the engine. EngineCreateArchive writes a first version into a staging
 * file in the target's folder and replaces the target only when every step succeeded.
 * EngineAddVersion rebuilds the open archive's latest version into temporary files, shown from 0
 * to 100 on the bar. InsertStep then links the new entries to those files by name, asking the user
 * when needed, and inserts a patch version, shown from 100 to 200. ZipEntries lists a ZIP file's
 * contents as entries whose copies the engine's array owns. Without the engine every function
 * fails.
 */
#include "version_writer.h"

#include <windows.h>

#include <cstring>

#include "logic/add_version_rules.h"
#include "logic/progress_position.h"

#ifdef KESGUI_WITH_ENGINE
#include "core/base/error_info.h"
#include "core/base/memory.h"
#include "core/container/directory_info.h"
#include "core/container/tag_list.h"
#include "core/container/ztk_file.h"
#include "core/io/file_operations.h"
#include "core/io/temp_files.h"
#include "core/patch/file_set_release.h"
#include "core/version/insert_version.h"
#include "core/version/multi_extract.h"
#include "interfaces/zip/zip_import.h"
#include "interfaces/zip/zip_file_func.h"
#include "interfaces/zip/zip_reader.h"
#endif

namespace kesgui {

#ifdef KESGUI_WITH_ENGINE
namespace {

// Moves the block's file and message into error, or hands TakeEngineError null targets when there
// is no error record. It runs after each engine call, so a block is taken before the next call
// reuses it.
void TakeError(ErrorInfoBlock** block, EngineError* error) {
  if (block) TakeEngineError(*block, error ? &error->file : nullptr, error ? &error->message : nullptr);
}

// The FileToAdd records of the entries; the strings stay owned by the entries.
std::vector<FileToAdd> Records(const std::vector<AddEntry>& entries) {
  // The records point into the entries' strings, so entries must outlive them and stay unchanged
  // while they are used.
  std::vector<FileToAdd> files(entries.size(), FileToAdd{});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    files[i].name = entries[i].name.c_str();
    files[i].sourcePath = entries[i].source.c_str();
    files[i].isFolder = entries[i].isFolder ? 1 : 0;
    if (entries[i].dateGiven) {
      files[i].dateGiven = 1;
      // The date is copied only when one was given; otherwise the record keeps its zeroed date and
      // dateGiven 0.
      std::memcpy(files[i].date.bytes, entries[i].date, sizeof files[i].date.bytes);
    }
  }
  return files;
}

CompressionParam CompressionOf(const WriteSettings& settings) {
  // Without settings.compression every field stays zero, and size is always set afterwards,
  // overriding any copied value.
  CompressionParam param{};
  if (settings.compression) std::memcpy(&param, settings.compression, sizeof param);
  param.size = sizeof param;
  return param;
}

// The bar's span for one step of a write; the insertion moves it as each file is read.
struct ProgressSpan {
  // 0 to 100 when an archive is created, 100 to 200 for the insertion after a rebuild.
  std::uint32_t start, end;
  const WriteSettings* settings;
};

// Without a keepGoing callback the work never stops early.
bool KeepGoing(const WriteSettings& settings) { return !settings.keepGoing || settings.keepGoing(); }

// The engine callback: record->user carries the ProgressSpan. Only piece events move the bar, to a
// position InsertionPosition computes inside the span. Any event can stop the work, and a null
// span always continues.
int ProgressInFile(ProgressRecord* record) {
  const auto* span = reinterpret_cast<const ProgressSpan*>(record->user);
  if (!span) return 1;
  std::uint32_t position = 0;
  if (span->settings->progress && record->event == kProgressPiece &&
      InsertionPosition(span->start, span->end, record->plainDone, record->plainTotal, record->filePlainDone,
                        record->fileSize, &position))
    span->settings->progress(position);
  return KeepGoing(*span->settings) ? 1 : 0;  // 0: the user stopped the work
}

// The rebuild's callback: the position passes straight to settings.progress, and the second
// argument is ignored.
void ForwardPosition(std::uint32_t position, std::uint32_t, void* user) {
  const auto* settings = static_cast<const WriteSettings*>(user);
  if (settings->progress) settings->progress(position);
}
}  // namespace

// Keeps the engine's array type out of the header.
struct ZipEntries::Holder {
  FileToAddArray array{};
};

// The array starts empty with nothing deleted; Load and the destructor pass 1, 1, which deletes
// the copies.
ZipEntries::ZipEntries() : holder_(new Holder) { ClearFileToAddArrayWithDelete(&holder_->array, 0, 0); }

// The copies are the engine's temporary files: deleted here, and only here.
ZipEntries::~ZipEntries() { ClearFileToAddArrayWithDelete(&holder_->array, 1, 1); }

bool ZipEntries::Load(const std::u16string& zipPath) {
  // A second Load first deletes the copies of the first, so entries from an earlier load must not
  // be used after it.
  ClearFileToAddArrayWithDelete(&holder_->array, 1, 1);
  entries_.clear();
  // On failure the result is false and entries_ stays empty.
  if (!ksw::zip::BuildFtaArrayFromZipfileWide(&holder_->array, zipPath.c_str())) return false;
  for (uint32_t i = 0; i < holder_->array.count; ++i) {
    const FileToAdd& f = holder_->array.entries[i];
    AddEntry entry;
    // Null names or paths become empty strings.
    entry.name = f.name ? f.name : u"";
    entry.source = f.sourcePath ? f.sourcePath : u"";
    entry.isFolder = f.isFolder != 0;
    entry.dateGiven = f.dateGiven != 0;
    std::memcpy(entry.date, f.date.bytes, sizeof entry.date);
    entries_.push_back(std::move(entry));
  }
  return true;
}

// An archive only if the engine can open it for reading; it is closed at once.
bool EngineIsArchive(const std::u16string& path) {
  ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, path.c_str()};
  ZtkFile* archive = nullptr;
  if (ZtkFileOpen(&param, &archive, nullptr) != 0 || !archive) return false;
  ZtkClose(archive, nullptr);
  return true;
}

// A ZIP file only if the reader opens it with the wide Win32 file functions.
bool EngineIsZipFile(const std::u16string& path) {
  ZipFileFuncTable64 table;
  fill_win32_filefunc64W(&table);
  ZipReaderHandle* zip = unzOpen2_64(path.c_str(), &table);
  if (!zip) return false;
  unzClose(zip);
  return true;
}

bool EngineCreateArchive(const std::u16string& target, bool storeContent, const std::vector<AddEntry>& entries,
                         const std::u16string& name, const std::u16string& comment, const WriteSettings& settings,
                         EngineError* error) {
  // The new archive is written under a name of its own in the target's folder: the target (an archive the
  // user may be replacing) is touched only by the final replace.
  const std::size_t cut = target.find_last_of(u"\\/");
  // The folder keeps its trailing separator, as "C:\a\b.ksw" gives "C:\a\"; a bare name gives ".".
  std::u16string folder = cut == std::u16string::npos ? u"." : target.substr(0, cut + 1);
  char16_t staging[300] = u"";
  // This failure names the target but sets no message.
  if (!KswGetTempFileName(folder.c_str(), u"ksw", 0, staging)) {
    if (error) error->file = WideToAnsi(target);
    return false;
  }
  const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeCreate, staging};
  ZtkFile* archive = nullptr;
  ErrorInfoBlock* block = nullptr;
  // Success needs both a zero result and an archive.
  bool ok = ZtkFileOpen(&param, &archive, &block) == 0 && archive;
  TakeError(&block, error);
  if (ok) {
    // Feature words are optional; without them the engine's own settings stay.
    if (settings.featureWords) {
      const ZtkFeatureParam feature{settings.featureWords[0], settings.featureWords[1], settings.featureWords[2],
                                    settings.featureWords[3]};
      SetZtkFeatureParam(archive, &feature);
    }
    std::vector<FileToAdd> files = Records(entries);
    const CompressionParam compression = CompressionOf(settings);
    const ProgressSpan span{0, 100, &settings};
    // Deflate insertion for stored content, otherwise checksums only; empty name or comment go as
    // null.
    ok = InsertDirectoryinZtkFile(archive, storeContent ? TYPEDIR_FILEINSERTING_DEFLATE : TYPEDIR_FILECRCONLY,
                                  uint32_t(files.size()), files.data(), 0, name.empty() ? nullptr : name.c_str(),
                                  comment.empty() ? nullptr : comment.c_str(), &compression, ProgressInFile,
                                  reinterpret_cast<uintptr_t>(&span), &block) == 0;
    TakeError(&block, error);
  }
  // The archive is closed even after a failed insertion, and a failing close fails the whole
  // write.
  if (archive && ZtkClose(archive, &block) != 0) ok = false;
  TakeError(&block, error);
  // The target is replaced only when everything before succeeded.
  if (ok && !KswReplaceFileFlushed(staging, target.c_str(), &block)) ok = false;
  TakeError(&block, error);
  // Every failure deletes the staging file, so only the replace can touch the target.
  if (!ok) MyDeleteFile(staging, 0);
  return ok;
}

namespace {
// What the insertion step of the rebuild needs; the rebuild calls the step with the rebuilt latest version.
struct AddVersionJob {
  // These point at EngineAddVersion's arguments, which outlive the job.
  const std::vector<AddEntry>* entries;
  const std::u16string* name;
  const std::u16string* comment;
  AddVersionChoices choices;
  CompressionParam compression;
  const LinkQuestion* ask;
  EngineError* error;
  const WriteSettings* settings;
  // Set only by InsertStep, and true only when the insertion returned 0.
  bool written = false;
};

// The new version against the rebuilt latest one (`latest`: its files as rebuilt copies). 1/0.
int InsertStep(AddVersionJob& job, ZtkFile* archive, const FileSet& latest) {
  // A stop during the rebuild ends here, before the user is asked anything.
  if (!KeepGoing(*job.settings)) return 0;  // stopped during the rebuild: nothing written
  std::vector<std::u16string> oldNames, newNames;
  // Null names become empty strings, so oldNames positions stay equal to latest.items indexes.
  for (uint32_t i = 0; i < latest.count; ++i) oldNames.push_back(latest.items[i].name ? latest.items[i].name : u"");
  // Folder entries (of a ZIP file) take no part in the links: newEntry maps each new name to its entry.
  std::vector<std::size_t> newEntry;
  for (std::size_t i = 0; i < job.entries->size(); ++i) {
    if ((*job.entries)[i].isFolder) continue;
    newNames.push_back((*job.entries)[i].name);
    newEntry.push_back(i);
  }
  std::uint32_t matches = 0;
  // Each new name gets an index into oldNames or -1, and matches counts the linked names.
  std::vector<std::int32_t> newLinks = LinkFilesByName(oldNames, newNames, &matches);
  // The question is asked only when NeedsLinkDialog wants it and a question function is set. A
  // refusal writes nothing, and the links are padded with -1 back to one per new name.
  if (NeedsLinkDialog(matches, oldNames.size(), newNames.size()) && *job.ask) {
    if (!(*job.ask)(oldNames, newNames, &newLinks)) return 0;
    newLinks.resize(newNames.size(), -1);
  }
  std::vector<std::int32_t> links(job.entries->size(), -1);
  // Folder entries keep -1, so they never take a reference file.
  for (std::size_t k = 0; k < newEntry.size(); ++k) links[newEntry[k]] = newLinks[k];
  std::vector<FileToAdd> files = Records(*job.entries);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::int32_t j = links[i];
    // A link counts only when it indexes the rebuilt set and that file has a path.
    if (j >= 0 && uint32_t(j) < latest.count && latest.items[j].path) {
      files[i].referencePath = latest.items[j].path;
      files[i].previousIndex = uint32_t(j);
    }
    // A file without a counterpart is left out unless every file is stored.
    if (!job.choices.storeAll && !files[i].referencePath) files[i].isFolder = 1;
  }
  DirectoryInfo* info = nullptr;
  ErrorInfoBlock* block = nullptr;
  // KeptPreviousFiles picks old files to carry over. The latest directory (versions - 1) is read
  // only when some are kept, and a failed read writes nothing.
  if (job.choices.keepPrevious) {
    const std::vector<std::size_t> kept = KeptPreviousFiles(oldNames, newNames);
    uint32_t versions = 0;
    if (!kept.empty() && (ZtkGetNbDir(archive, &versions, nullptr) != 0 || versions == 0 ||
                          ReadDirectoryInfo(archive, versions - 1, &info, nullptr, 0, &block) != 0 || !info)) {
      TakeError(&block, job.error);
      return 0;
    }
    for (std::size_t j : kept) {
      // Indexes beyond the directory's files and files with empty names are skipped.
      if (j >= info->fileCount || oldNames[j].empty()) continue;
      const DirectoryInfoFile& old = info->files[j];
      FileToAdd f{};
      f.name = latest.items[j].name;
      f.previousIndex = uint32_t(j);
      // With identical set and previousIndex, the file is recorded as unchanged from the previous
      // version, with that version's size and checksums.
      f.identical = 1;
      f.size = old.size;
      if (old.hasCRC) {
        f.crc = old.crc;
        f.hasMD5 = old.hasMD5;
        std::memcpy(f.md5, old.md5, sizeof f.md5);
        f.hasSHA1 = old.hasSHA1;
        std::memcpy(f.sha1, old.sha1, sizeof f.sha1);
        // Kept with the others: a version whose archive records SHA-256 must not lose it on kept files.
        f.hasSHA256 = old.hasSHA256;
        std::memcpy(f.sha256, old.sha256, sizeof f.sha256);
      }
      const void* date = nullptr;
      uint32_t length = 0;
      const TagList* tags = info->fileTagLists ? info->fileTagLists[j] : nullptr;
      // The date is taken only when the tag's length equals the date field's size.
      if (tags && GetTag(tags, 3, &date, &length) && date && length == sizeof f.date.bytes) {
        std::memcpy(f.date.bytes, date, sizeof f.date.bytes);
        f.dateGiven = 1;
      }
      files.push_back(f);
    }
  }
  // The insertion uses the bar's second half, after the rebuild's 0 to 100.
  const ProgressSpan span{100, 200, job.settings};
  const int rc = InsertDirectoryinZtkFile(archive, TYPEDIR_PATCHFROMPREVIOUS, uint32_t(files.size()), files.data(), 0,
                                          job.name->empty() ? nullptr : job.name->c_str(),
                                          job.comment->empty() ? nullptr : job.comment->c_str(), &job.compression,
                                          ProgressInFile, reinterpret_cast<uintptr_t>(&span), &block);
  // The directory is freed whatever the insertion's result.
  if (info) FreeDirectoryInfo(&info, nullptr);
  TakeError(&block, job.error);
  job.written = rc == 0;
  return rc == 0 ? 1 : 0;
}
}  // namespace

bool EngineAddVersion(void* handle, const std::u16string& archivePath, const std::vector<AddEntry>& entries,
                      const std::u16string& name, const std::u16string& comment, const AddVersionChoices& choices,
                      const WriteSettings& settings, const LinkQuestion& ask, EngineError* error) {
  auto* archive = static_cast<ZtkFile*>(handle);
  if (!archive) return false;
  // Set first, so any failure below names the archive.
  if (error) error->file = WideToAnsi(archivePath);
  AddVersionJob job{&entries, &name, &comment, choices, CompressionOf(settings), &ask, error, &settings};
  uint32_t count = 0;
  int readResult = 0;
  DirectoryInfo** infos = ReadAllDirInfo(archive, &count, 0xFFFFFFFF, &readResult);
  if (!infos || count == 0) {
    if (infos) FreeAllDirInfo(infos, count);
    if (error) error->message = "The versions of the archive cannot be read.";
    return false;
  }
  // New versions keep carrying the checksums the archive's versions have.
  AdaptZtkFileFeature(archive, infos, count);
  // The latest version rebuilt into temporary files (0 to 100 on the bar); a checksum-only first version
  // is rebuilt from the base folder's files, which stand in the set as they are and are never deleted.
  FileSet* latest = nullptr;
  ErrorInfoBlock* block = nullptr;
  // count - 1 is the latest version, and the base folder goes to the engine only when it is known.
  // The const_cast only fits the callback's void pointer; ForwardPosition only reads the settings.
  const int rebuilt =
      DoMultiExtracting(archive, nullptr, &latest, 1, count - 1, infos, settings.baseKnown ? 1 : 0,
                        settings.baseVersion, settings.baseKnown ? settings.baseFolder.c_str() : nullptr, nullptr, 0,
                        nullptr, nullptr, ForwardPosition, const_cast<WriteSettings*>(&settings), nullptr, nullptr,
                        nullptr, nullptr, 0, 100, kKeepStoredFolders, kNoFlush, &block);
  TakeError(&block, error);
  bool ok = false;
  // Success needs the rebuild, the insertion step, and a written version.
  if (rebuilt == 1 && latest) ok = InsertStep(job, archive, *latest) == 1 && job.written;
  if (latest) {
    // FreeFileSet releases the set's files and ZtkFree the set itself.
    FreeFileSet(latest, 1);
    ZtkFree(latest);
  }
  FreeAllDirInfo(infos, count);
  return ok;
}

#else
// Without the engine, a ZIP file never loads and every path is neither archive nor ZIP file.
struct ZipEntries::Holder {};
ZipEntries::ZipEntries() : holder_(new Holder) {}
ZipEntries::~ZipEntries() = default;
bool ZipEntries::Load(const std::u16string&) { return false; }
bool EngineIsArchive(const std::u16string&) { return false; }
bool EngineIsZipFile(const std::u16string&) { return false; }
bool EngineCreateArchive(const std::u16string&, bool, const std::vector<AddEntry>&, const std::u16string&,
                         const std::u16string&, const WriteSettings&, EngineError* error) {
  // Only the message is set; error->file is left untouched.
  if (error) error->message = "This build of kesgui has no archive engine.";
  return false;
}
bool EngineAddVersion(void*, const std::u16string&, const std::vector<AddEntry>&, const std::u16string&,
                      const std::u16string&, const AddVersionChoices&, const WriteSettings&, const LinkQuestion&,
                      EngineError* error) {
  if (error) error->message = "This build of kesgui has no archive engine.";
  return false;
}
#endif

}  // namespace kesgui
