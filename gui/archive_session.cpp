/*
 * Keeps an archive's engine handle together with one directory record per version, held in an
 * OwnedRecordTable whose deleter frees each record through the engine. Open first closes any
 * earlier archive, then opens the file for reading and writing, sizes the table from the engine's
 * version count and reads the records in ascending order. A failure at any step goes through
 * Close, so the handle and the records are released in one place, and the destructor calls Close
 * as well. Without the engine, Open always fails with a message and the queries report nothing.
 */
#include "archive_session.h"

#include <utility>

#ifdef KESGUI_WITH_ENGINE
#include "core/container/directory_info.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"
#endif

namespace kesgui {
namespace {

#ifdef KESGUI_WITH_ENGINE
// The table's deleter; it frees one record through the engine and asks for no error report.
void FreeVersionRecord(DirectoryInfo* record) { FreeDirectoryInfo(&record, nullptr); }

// An absent engine text becomes an empty string, so an error block without a file name or message
// still fills ArchiveOpenError.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }
#else
void FreeVersionRecord(DirectoryInfo*) {}
#endif

}  // namespace

ArchiveSession::ArchiveSession() : versions_(FreeVersionRecord) {}

ArchiveSession::~ArchiveSession() { Close(); }

// Exchanges the handle and the record table together, so each session keeps the records read from
// its own handle.
void ArchiveSession::Swap(ArchiveSession& other) {
  std::swap(handle_, other.handle_);
  versions_.Swap(other.versions_);
}

#ifdef KESGUI_WITH_ENGINE
bool ArchiveSession::Open(const std::u16string& fullPath, ArchiveOpenError* error) {
  Close();
  ErrorInfoBlock* block = nullptr;
  const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeReadWrite, fullPath.c_str()};
  ZtkFile* handle = nullptr;
  // A nonzero result or a missing handle both count as failure; a handle the engine did hand out
  // is closed, and the error block is freed once its texts are copied.
  if (ZtkFileOpen(&param, &handle, &block) != 0 || !handle) {
    if (error) *error = {Text(ksw::ErrorFileName(block)), Text(ksw::ErrorMessage(block))};
    if (block) FreeErrorInfoBlock(block);
    if (handle) ZtkClose(handle, nullptr);
    return false;
  }
  // The handle is stored before the records are read, so that Close, on a read failure, closes it
  // too.
  handle_ = handle;
  uint32_t count = 0;
  bool ok = ZtkGetNbDir(handle, &count, nullptr) == 0;
  if (ok) versions_.Reset(count);
  for (uint32_t i = 0; ok && i < count; ++i) {
    DirectoryInfo* record = nullptr;
    ok = ReadDirectoryInfo(handle, i, &record, nullptr, 0, nullptr) == 0 && record;
    if (!ok) break;
    versions_.Set(i, record);
    // Each record after the first is corrected against the one before it, so the reading order
    // must stay ascending.
    if (i > 0) FixIndenticalDifferentSizeInReadDirectoryInfo(versions_.Get(i - 1), record);
  }
  if (!ok) {
    // Everything read so far goes, once; the handle is closed and forgotten.
    if (error) *error = {};
    Close();
    return false;
  }
  // Runs only once every record is in place, since it is given the whole array of count records.
  AdaptZtkFileFeature(handle, versions_.Data(), count);
  return true;
}

void ArchiveSession::Close() {
  versions_.Clear();
  // exchange clears handle_ before ZtkClose runs, so a second Close finds nothing to close.
  if (auto* handle = static_cast<ZtkFile*>(std::exchange(handle_, nullptr))) ZtkClose(handle, nullptr);
}

bool ArchiveSession::FirstIsReference() const {
  const DirectoryInfo* first = versions_.Get(0);
  return first && first->directoryType == 1;
}

bool ArchiveSession::VersionName(std::uint32_t i, std::u16string* name) const {
  name->clear();
  if (!handle_ || i >= versions_.Count()) return false;
  const void* data = nullptr;
  uint32_t length = 0;
  TagBlockFloat* set = GetZtkTagBlockFloat(static_cast<ZtkFile*>(handle_));
  // The tag gives the name as UTF-16 bytes; length counts bytes, so length / 2 characters are
  // copied and trailing terminators are then dropped.
  if (!set || !GetTagBlockFloat(set, i, kTagSetDirectorySubid, 2050, &data, &length) || !data) return false;
  name->assign(static_cast<const char16_t*>(data), length / 2);
  while (!name->empty() && name->back() == u'\0') name->pop_back();
  return true;
}
#else
bool ArchiveSession::Open(const std::u16string&, ArchiveOpenError* error) {
  if (error) *error = {u"", u"This build cannot open archives in the window."};
  return false;
}
void ArchiveSession::Close() { versions_.Clear(); handle_ = nullptr; }
bool ArchiveSession::FirstIsReference() const { return false; }
bool ArchiveSession::VersionName(std::uint32_t, std::u16string* name) const {
  name->clear();
  return false;
}
#endif

}  // namespace kesgui
