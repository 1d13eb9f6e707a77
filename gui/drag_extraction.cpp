/*
 * When built with the engine, reads a version's directory information to list its stored names,
 * and runs the engine's multi-extraction for chosen file indexes while relaying its progress.
 * Extraction first rereads every directory and refuses when the version's names differ from those
 * the caller captured. Without the engine, both functions fail, and ExtractChosenFiles sets a
 * fixed message.
 */
#include "drag_extraction.h"

#include "drag_texts.h"
#include "lang/resource_ids.h"

#ifdef KESGUI_WITH_ENGINE
#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/version/multi_extract.h"
#endif

namespace kesgui {

#ifdef KESGUI_WITH_ENGINE
namespace {
// A missing name becomes an empty string, so the two lists still line up index by index when
// compared.
std::vector<std::u16string> NamesOf(const DirectoryInfo& info) {
  std::vector<std::u16string> names;
  names.reserve(info.fileCount);
  for (std::uint32_t f = 0; f < info.fileCount; ++f) names.emplace_back(info.files[f].name ? info.files[f].name : u"");
  return names;
}

struct ProgressRelay {
  void (*progress)(std::uint32_t, void*);
  void* user;
};
// The second value from the engine is dropped; the first goes to the caller's progress function
// when one is set.
void RelayPosition(std::uint32_t position, std::uint32_t, void* user) {
  const auto* relay = static_cast<ProgressRelay*>(user);
  if (relay->progress) relay->progress(position, relay->user);
}
}  // namespace

bool ReadVersionFileNames(void* archive, std::uint32_t version, std::vector<std::u16string>* names) {
  if (!archive) return false;
  DirectoryInfo* info = nullptr;
  ErrorInfoBlock* err = nullptr;
  // A nonzero result or a missing directory counts as failure; any error block is freed.
  if (ReadDirectoryInfo(static_cast<ZtkFile*>(archive), version, &info, nullptr, 0, &err) != 0 || !info) {
    if (err) FreeErrorInfoBlock(err);
    return false;
  }
  *names = NamesOf(*info);
  FreeDirectoryInfo(&info, nullptr);
  return true;
}

bool ExtractChosenFiles(void* archive, std::uint32_t version, const std::vector<std::uint32_t>& chosen,
                        const std::vector<std::u16string>& expectedNames, const std::u16string& folder,
                        void (*progress)(std::uint32_t, void*), void* progressUser, std::u16string* error,
                        const std::u16string* baseFolder, std::uint32_t baseVersion) {
  auto* file = static_cast<ZtkFile*>(archive);
  std::uint32_t count = 0;
  int result = 0;
  DirectoryInfo** infos = file ? ReadAllDirInfo(file, &count, 0xFFFFFFFFu, &result) : nullptr;
  // The names captured when the drag began must still match; otherwise nothing is extracted and
  // the archive-changed text is returned.
  if (!infos || version >= count || NamesOf(*infos[version]) != expectedNames) {
    if (infos) FreeAllDirInfo(infos, count);
    *error = DragText(IDS_DRAG_ARCHIVE_CHANGED);
    return false;
  }
  // Every file starts as not wanted; out-of-range indexes are ignored, and a repeated index only
  // marks the same file again.
  std::vector<std::uint32_t> modes(infos[version]->fileCount, kExtractModeNotWanted);
  for (std::uint32_t index : chosen) {
    if (index < modes.size()) modes[index] = kExtractModeByStep;
  }
  ProgressRelay relay{progress, progressUser};
  ErrorInfoBlock* err = nullptr;
  // A base folder, when given, is passed with a flag of 1 together with its version.
  const int ok = DoMultiExtracting(file, folder.c_str(), nullptr, 0, version, infos, baseFolder ? 1 : 0, baseVersion,
                                   baseFolder ? baseFolder->c_str() : nullptr, nullptr,
                                   std::uint32_t(modes.size()), modes.data(), nullptr, RelayPosition, &relay, nullptr,
                                   nullptr, nullptr, nullptr, 0, 100, kKeepStoredFolders, kNoFlush, &err);
  FreeAllDirInfo(infos, count);
  if (!ok) {
    const char16_t* message = err ? ksw::ErrorMessage(err) : nullptr;
    const char16_t* name = err ? ksw::ErrorFileName(err) : nullptr;
    *error = message && *message ? std::u16string(message) : DragText(IDS_DRAG_NOT_EXTRACTED);
    if (name && *name) *error += u" (" + std::u16string(name) + u")";
  }
  if (err) FreeErrorInfoBlock(err);
  return ok != 0;
}
#else
bool ReadVersionFileNames(void*, std::uint32_t, std::vector<std::u16string>*) { return false; }
bool ExtractChosenFiles(void*, std::uint32_t, const std::vector<std::uint32_t>&, const std::vector<std::u16string>&,
                        const std::u16string&, void (*)(std::uint32_t, void*), void*, std::u16string* error,
                        const std::u16string*, std::uint32_t) {
  *error = u"This build of kesgui has no archive engine.";
  return false;
}
#endif

}  // namespace kesgui
