/*
 * Connects the GUI to the archive engine for version details. It reads and stores a version's text
 * tags, reads each file's link to a previous version and whether the file is stored as identical,
 * reads file hashes as hex text, and extracts a version to a folder or a ZIP file. Each function
 * takes the archive as an untyped handle that Archive converts. Without KESGUI_WITH_ENGINE each
 * function returns false, after clearing its output or setting an error text.
 */
#include "archive_details.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine_bridge.h"

#ifdef KESGUI_WITH_ENGINE
#include "core/base/error_info.h"
#include "core/base/file_set.h"
#include "core/base/memory.h"
#include "core/container/directory_info.h"
#include "core/container/tag_list.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"
#include "core/patch/file_set_release.h"
#include "core/version/multi_extract.h"
#include "interfaces/zip/zip_export.h"
#endif

namespace kesgui {
namespace {
// Two lowercase hex digits per byte: the bytes 0x0a and 0xff give "0aff". The function is used
// only in the engine build.
[[maybe_unused]] std::string Hex(const unsigned char* bytes, std::size_t count) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}
}  // namespace

#ifdef KESGUI_WITH_ENGINE
namespace {
ZtkFile* Archive(void* handle) { return static_cast<ZtkFile*>(handle); }

// The stored UTF-16 text of a version's tag; false when absent.
bool StoredText(ZtkFile* archive, std::uint32_t version, std::uint32_t tag, std::u16string* text) {
  TagBlockFloat* set = GetZtkTagBlockFloat(archive);
  const void* data = nullptr;
  std::uint32_t length = 0;
  if (!set || !GetTagBlockFloat(set, version, kTagSetDirectorySubid, tag, &data, &length) || !data) return false;
  text->clear();
  const auto* chars = static_cast<const char16_t*>(data);
  // The length is in bytes and is halved to characters, and copying stops at the first zero: 10
  // bytes holding "ab" and a zero give "ab".
  for (std::uint32_t i = 0; i < length / 2 && chars[i]; ++i) text->push_back(chars[i]);
  return true;
}

// The engine's progress callback; user is the request, whose callback may be empty.
void ForwardPosition(std::uint32_t position, std::uint32_t, void* user) {
  const auto* request = static_cast<const ExtractRequest*>(user);
  if (request->progress) request->progress(position);
}

int ForwardOverwrite(const char16_t* path, std::uint32_t, void* user) {
  const auto* request = static_cast<const ExtractRequest*>(user);
  // Without an overwrite callback every file is written.
  return request->overwrite ? request->overwrite(path) : kOverwriteWrite;
}
}  // namespace

bool EngineGetVersionText(void* archive, std::uint32_t version, std::uint32_t tag, std::string* text) {
  std::u16string stored;
  if (!archive || !StoredText(Archive(archive), version, tag, &stored)) return false;
  *text = WideToAnsi(stored);
  return true;
}

bool EngineStoreVersionText(void* handle, std::uint32_t version, std::uint32_t tag, const char* text) {
  ZtkFile* archive = Archive(handle);
  if (!archive) return false;
  std::u16string stored;
  const bool hasStored = StoredText(archive, version, tag, &stored);
  const std::u16string edited = text ? AnsiToWide(text) : std::u16string();
  // kNone means the text did not change, and the function then returns false without marking the
  // archive.
  const TextTagChange change = DecideTextTagChange(hasStored, stored, edited);
  if (change == TextTagChange::kNone) return false;
  // The tag set is created only when the first text is stored.
  if (!archive->tagSet && !(archive->tagSet = CreateTagBlockFloat())) return false;
  if (change == TextTagChange::kStore) {
    // The size counts the terminating zero in UTF-16: "abc" gives (3 + 1) * 2 = 8 bytes.
    const auto bytes = std::uint32_t((edited.size() + 1) * 2);
    if (!SetDirectoryTag(archive->tagSet, version, tag, edited.c_str(), bytes)) return false;
  } else if (TagList* list = ksw::TagSetList(archive->tagSet, version, kTagSetDirectorySubid, false)) {
    DeleteTag(list, tag);
  }
  MarkZtkChanged(archive);
  return true;
}

// Builds one vector per version, each with one StepFile per file, in the engine's file order.
bool EngineReadFileLinks(void* archive, StepVersions* versions) {
  versions->clear();
  if (!archive) return false;
  ksw::AllVersionInfos all(Archive(archive));
  if (!all.infos) return false;
  for (std::uint32_t v = 0; v < all.count; ++v) {
    const DirectoryInfo* info = all.infos[v];
    std::vector<StepFile> files(info->fileCount);
    for (std::uint32_t f = 0; f < info->fileCount; ++f) {
      const TagList* tags = info->fileTagLists ? info->fileTagLists[f] : nullptr;
      const void* data = nullptr;
      std::uint32_t length = 0;
      // The link tag must be exactly 8 bytes: two 32-bit values, a flag that means a link only
      // when it is 1, and the linked index.
      if (tags && GetTag(tags, kTagPreviousIndex, &data, &length) && data && length == 8) {
        std::uint32_t pair[2];
        std::memcpy(pair, data, 8);
        files[f].hasLink = pair[0] == 1;
        files[f].link = pair[1];
      }
      std::uint32_t kind = 0;
      files[f].identical = tags && ksw::GetTagU32(tags, kTagStorageKind, &kind) && kind == kStorageIdentical;
    }
    versions->push_back(std::move(files));
  }
  return true;
}

// The hashes stay empty unless the engine marks them present; out-of-range indexes return false.
bool EngineReadFileHashes(void* archive, std::uint32_t version, std::uint32_t file, FileHashes* hashes) {
  *hashes = {};
  if (!archive) return false;
  ksw::AllVersionInfos all(Archive(archive));
  if (!all.infos || version >= all.count || file >= all.infos[version]->fileCount) return false;
  const DirectoryInfoFile& f = all.infos[version]->files[file];
  if (f.hasMD5) hashes->md5 = Hex(f.md5, sizeof f.md5);
  if (f.hasSHA1) hashes->sha1 = Hex(f.sha1, sizeof f.sha1);
  if (f.hasSHA256) hashes->sha256 = Hex(f.sha256, sizeof f.sha256);
  return true;
}

bool EngineExtractVersion(void* handle, const ExtractRequest& request, std::string* errorFile, std::string* error) {
  ZtkFile* archive = Archive(handle);
  ksw::AllVersionInfos all(archive);
  if (!all.infos || request.version >= all.count) {
    *error = "The versions of the file cannot be read.";
    return false;
  }
  const bool toZip = !request.zipPath.empty();
  const std::u16string folder = AnsiToWide(request.folder.c_str());
  const std::uint32_t fileCount = all.infos[request.version]->fileCount;
  // Modes are passed only when there is one per file; otherwise a count of 0 and null are passed.
  const bool chosen = request.modes.size() == fileCount;
  FileSet* set = nullptr;
  ErrorInfoBlock* block = nullptr;
  // With a ZIP file the files go to temporary files first; the extraction reports 0 to 100 of the bar's 200.
  const std::u16string baseFolder = AnsiToWide(request.baseFolder.c_str());
  // With a ZIP target, no folder is passed and a file set is filled instead; the extraction then
  // covers 0 to 100 of the bar.
  int ok = DoMultiExtracting(archive, toZip ? nullptr : folder.c_str(), toZip ? &set : nullptr, toZip ? 1 : 0,
                             request.version, all.infos, request.baseKnown ? 1 : 0, request.baseVersion,
                             request.baseKnown ? baseFolder.c_str() : nullptr, nullptr, chosen ? fileCount : 0,
                             chosen ? request.modes.data() : nullptr, nullptr, ForwardPosition,
                             const_cast<ExtractRequest*>(&request), ForwardOverwrite,
                             const_cast<ExtractRequest*>(&request), nullptr, nullptr, 0, 100, kKeepStoredFolders,
                             kNoFlush, &block);
  if (ok && toZip && set) {
    for (std::uint32_t i = 0; i < set->count; ++i)
      if (set->items[i].mode != kFileItemNotWanted) set->items[i].explicitDate = 1;
    const std::u16string zip = AnsiToWide(request.zipPath.c_str());
    const std::u16string comment = AnsiToWide(request.zipComment.c_str());
    // The ZIP step reports from 100 to 200, which finishes the bar's range of 200.
    ok = BuildZipFileFromFileSet(set, zip.c_str(), -1, comment.c_str(), ForwardPosition,
                                 const_cast<ExtractRequest*>(&request), 100, 200, &block);
  }
  // The file set is freed on both success and failure.
  if (set) {
    FreeFileSet(set, 1);
    ZtkFree(set);
  }
  if (!ok) {
    TakeEngineError(block, errorFile, error);
    // When the engine gives no text, a general message is used.
    if (error->empty()) *error = "The extraction failed.";
    return false;
  }
  if (block) FreeErrorInfoBlock(block);
  return true;
}
#else
bool EngineGetVersionText(void*, std::uint32_t, std::uint32_t, std::string*) { return false; }
bool EngineStoreVersionText(void*, std::uint32_t, std::uint32_t, const char*) { return false; }
bool EngineReadFileLinks(void*, StepVersions* versions) { versions->clear(); return false; }
bool EngineReadFileHashes(void*, std::uint32_t, std::uint32_t, FileHashes* hashes) { *hashes = {}; return false; }
bool EngineExtractVersion(void*, const ExtractRequest&, std::string*, std::string* error) {
  *error = "This build of kesgui has no archive engine.";
  return false;
}
#endif

}  // namespace kesgui
