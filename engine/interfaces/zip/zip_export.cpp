#include "interfaces/zip/zip_export.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/container/file_records.h"
#include "core/io/file_dates.h"
#include "core/io/file_operations.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"
#include "core/platform/utf.h"
#include "interfaces/zip/zip_writer.h"

namespace {

// Entry names of more bytes than this fail the export rather than being cut.
constexpr uint32_t kMaxEntryName = 288;
// Files are read and handed to the writer in pieces of this size.
constexpr uint32_t kPiece = 128 * 1024;
// From this size on an entry needs zip64 sizes.
constexpr uint64_t kZip64Size = 0xFFFFFFFFull;

// What the export writes for one wanted item, all measured before the ZIP is begun.
struct PlannedEntry {
  const FileItem* item;
  std::string name;  // ASCII, or UTF-8 under the flag
  uint16_t nameFlags;  // kUtf8NameFlag or 0
  uint64_t size;
  ZipDate date;
};

ZipDate ToZipDate(const ZtkTm& tm) {
  return ZipDate{tm.seconds, tm.minutes, tm.hours, tm.day, tm.month ? tm.month - 1 : 0, tm.year};
}

int Fail(ErrorInfoBlock** err, int number, const char16_t* file, const char16_t* message) {
  ksw::ReportError(err, number, file, message);
  return 0;
}

// The bytes of an entry name: an ASCII name as it is, without a flag (the bytes of every earlier
// export); any other in UTF-8 under the UTF-8 flag, in every build. A ZIP reader takes a name without
// the flag for code page 437, so the bytes of an ANSI code page would be read as other letters. false
// when the name has an unpaired surrogate or takes more than kMaxEntryName bytes.
bool EncodeEntryName(const char16_t* name, std::string* bytes, uint16_t* flags) {
  if (!ksw::IsWellFormedUtf16(name)) return false;
  *bytes = ksw::Utf16ToUtf8(name);
  if (bytes->size() > kMaxEntryName) return false;
  const bool beyondAscii = std::any_of(bytes->begin(), bytes->end(), [](char c) { return uint8_t(c) >= 0x80; });
  *flags = beyondAscii ? ksw::zip::kUtf8NameFlag : 0;
  return true;
}

// The entry names, sizes and dates of the wanted items; false (slot filled) when one cannot be taken.
bool PlanEntries(const FileSet* set, std::vector<PlannedEntry>* plan, uint64_t* total, ErrorInfoBlock** err) {
  *total = 0;
  for (uint32_t i = 0; i < set->count; ++i) {
    const FileItem& item = set->items[i];
    if (item.mode == kFileItemNotWanted) continue;
    std::string name;
    uint16_t nameFlags = 0;
    if (!item.name || !item.name[0] || !EncodeEntryName(item.name, &name, &nameFlags)) {
      Fail(err, kKswBadParameter, item.name, u"name not usable in a ZIP file");
      return false;
    }
    if (!item.path) {
      Fail(err, kKswFileNotFound, item.name, nullptr);
      return false;
    }
    ZtkTm tm{};
    const uint64_t size = GetFileSizeAndDate(item.path, &tm, err);
    if (size == UINT64_MAX) {
      Fail(err, kKswIoError, item.path, nullptr);
      return false;
    }
    if (item.explicitDate) ConvertZtkInfoDateToZtkTm(&item.date, &tm);
    plan->push_back(PlannedEntry{&item, name, nameFlags, size, ToZipDate(tm)});
    *total += size;
  }
  return true;
}

// A free name beside the target for writing the ZIP before it replaces the target.
std::u16string SideName(const char16_t* target) {
  for (uint32_t n = 1; n < 0x10000; ++n) {
    char hex[16];
    std::snprintf(hex, sizeof hex, ".~ksw%X", n);
    std::u16string candidate(target);
    for (const char* c = hex; *c; ++c) candidate += char16_t(*c);
    if (ksw::plat::FileAttributes(candidate.c_str()) == ksw::plat::kAttrInvalid) return candidate;
  }
  return {};
}

class Progress {
 public:
  Progress(PositionCallback callback, void* user, uint32_t from, uint32_t to, uint64_t total)
      : callback_(callback), user_(user), from_(from), to_(to), total_(total) {}
  ~Progress() {
    if (callback_) callback_(to_, 0, user_);
  }
  void Advance(uint64_t bytes) {
    done_ += bytes;
    if (!callback_ || total_ == 0) return;  // nothing to measure against: only the final call
    const uint64_t span = to_ >= from_ ? to_ - from_ : 0;
    const double share = double(done_ < total_ ? done_ : total_) / double(total_);
    callback_(from_ + uint32_t(share * double(span)), 0, user_);
  }

 private:
  PositionCallback callback_;
  void* user_;
  uint32_t from_, to_;
  uint64_t total_;
  uint64_t done_ = 0;
};

// Copies one file into the open entry, then closes the entry. false (slot filled) on failure.
bool WriteEntry(ZipWriterHandle* zip, const PlannedEntry& e, uint8_t* buffer, Progress* progress,
                ErrorInfoBlock** err) {
  LowLevelHandle* in = OpenLowLevel(e.item->path, kLowLevelRead, 0, 0, 0, err);
  if (!in) return Fail(err, kKswIoError, e.item->path, nullptr);
  bool ok = true;
  for (uint64_t left = e.size; ok && left > 0;) {
    const uint32_t n = left < kPiece ? uint32_t(left) : kPiece;
    if (LowLevelRead(in, buffer, n, err) != n) {
      Fail(err, kKswIoError, e.item->path, u"file shorter than when it was measured");
      ok = false;
    } else if (zipWriteInFileInZip(zip, buffer, n) != kZipOk) {
      Fail(err, kKswIoError, e.item->name, u"cannot write the ZIP entry");
      ok = false;
    } else {
      left -= n;
      progress->Advance(n);
    }
  }
  LowLevelClose(in, nullptr);
  if (zipCloseFileInZipRaw64(zip, 0, 0) != kZipOk && ok) {
    Fail(err, kKswIoError, e.item->name, u"cannot close the ZIP entry");
    ok = false;
  }
  return ok;
}

}  // namespace

int BuildZipFileFromFileSet(const FileSet* fileSet, const char16_t* zipPath, int level, const char16_t* comment,
                            PositionCallback progressCallback, void* user, uint32_t from, uint32_t to,
                            ErrorInfoBlock** err) {
  uint64_t total = 0;
  std::vector<PlannedEntry> plan;
  bool ok = true;
  if (!fileSet || !zipPath || !zipPath[0] || level < -1 || level > 9 || (fileSet->count && !fileSet->items))
    ok = Fail(err, kKswBadParameter, zipPath, nullptr);
  if (ok) ok = PlanEntries(fileSet, &plan, &total, err);
  Progress progress(progressCallback, user, from, to, total);
  if (!ok) return 0;

  std::string ansiComment;
  if (comment && comment[0]) {
    // Three bytes per UTF-16 unit cover every code page, UTF-8 included.
    std::vector<char> buf(uint64_t(zkUnicodeStrlen(comment)) * 3 + 4);
    if (!ConvertUnicodeToAnsi(comment, buf.data(), uint32_t(buf.size())))
      return Fail(err, kKswBadParameter, zipPath, u"comment not usable in a ZIP file");
    ansiComment = buf.data();
  }

  // A virtual target is written in place; a disk target beside itself, then moved over it.
  const bool virtualTarget = IsVirtualFileName(zipPath);
  const std::u16string written = virtualTarget ? std::u16string(zipPath) : SideName(zipPath);
  if (written.empty()) return Fail(err, kKswIoError, zipPath, u"cannot create the ZIP file");
  ZipFileFuncTable64 table;
  fill_win32_filefunc64W(&table);
  ZipWriterHandle* zip = zipOpen2_64(written.c_str(), kZipAppendCreate, nullptr, &table);
  if (!zip) return Fail(err, kKswIoError, zipPath, u"cannot create the ZIP file");

  ksw::HeapPtr<uint8_t> buffer(static_cast<uint8_t*>(ZtkMalloc(kPiece)));
  if (!buffer) ok = Fail(err, kKswNoMemory, zipPath, nullptr);
  for (size_t i = 0; ok && i < plan.size(); ++i) {
    const PlannedEntry& e = plan[i];
    const ZipEntryInput input{e.date, 0, 0, 0};
    const int method = level != 0 ? 8 : 0;
    const int zip64 = e.size >= kZip64Size ? 1 : 0;
    if (zipOpenNewFileInZip4_64(zip, e.name.c_str(), &input, nullptr, 0, nullptr, 0, nullptr, method, level, 0, -15,
                                8, 0, nullptr, 0, 0x0B00, e.nameFlags, zip64) != kZipOk)
      ok = Fail(err, kKswIoError, e.item->name, u"cannot start the ZIP entry");
    else
      ok = WriteEntry(zip, e, buffer.get(), &progress, err);
  }
  if (zipClose(zip, ansiComment.empty() ? nullptr : ansiComment.c_str()) != kZipOk && ok)
    ok = Fail(err, kKswIoError, zipPath, u"cannot complete the ZIP file");

  if (!virtualTarget) {
    if (ok && !KswMoveFile(written.c_str(), zipPath)) ok = Fail(err, kKswIoError, zipPath, u"cannot replace the file");
    if (!ok) MyDeleteFile(written.c_str(), 0);
  } else if (!ok) {
    MyDeleteFile(zipPath, 0);
  }
  return ok ? 1 : 0;
}
