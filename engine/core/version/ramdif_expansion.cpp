#include "core/version/ramdif_expansion.h"

#include <algorithm>

#include "core/base/memory.h"
#include "core/base/checked.h"
#include "core/io/file_dates.h"
#include "core/io/file_errors.h"
#include "core/io/full_content_buffer.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/patch/ramdif_expander.h"
#include "core/version/file_handles.h"

namespace ksw {

namespace {

constexpr uint32_t kWindow = 128 * 1024;
constexpr uint64_t kNoSize = UINT64_MAX;

// Expands in place over the file's own memory, window by window, through an expander opened in place.
int ExpandOver(RamDifOutput& expander, uint8_t* data, uint64_t size, const std::function<void(uint64_t)>& piece,
               const char16_t* path, ErrorInfoBlock** err) {
  ApplyDifContext& out = expander.output();
  uint64_t done = 0;
  for (;;) {
    const uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(kWindow, size - done));
    out.next_out = data + done;
    out.avail_out = window;
    uint32_t wrote = 0;
    const int r = ExpandRamDifInPlace(&out, &wrote);
    if (r < 0) return ReportError(err, kKswBadParameter, path, u"the version cannot be written in place");
    done += window - out.avail_out;
    if (r == 1 || done >= size) break;
    piece(done);
  }
  piece(size);
  return 0;
}

// A disk file that is empty now or is to become empty has no mapping: it is resized through a handle
// and the literals are written plainly.
int RewriteThroughHandle(const char16_t* path, RamDif* ramdif, bool flush,
                         const std::function<void(uint64_t)>& piece, ErrorInfoBlock** err) {
  LowLevelPtr file(OpenLowLevel(path, kLowLevelReadWrite, 0, 0, 0, err));
  if (!file) return ReportError(err, kKswIoError, path, u"cannot open the file for rewriting");
  if (!LowLevelTruncate(file.get(), 0, 0, err)) return ReportError(err, kKswIoError, path, u"cannot resize the file");
  const uint64_t size = ramdif->total;
  if (size > 0) {
    // The file was empty: every byte of the new version is a literal.
    HeapPtr<uint8_t> window(static_cast<uint8_t*>(ZtkMalloc(kWindow)));
    RamDifOutput expander;
    if (!window || !expander.OpenToBuffer(ramdif, DifReference{nullptr, 0})) return ReportError(err, kKswNoMemory, path);
    uint64_t done = 0;
    for (int r = 0; r != 1;) {
      uint32_t n = 0;
      r = expander.ExpandToBuffer(window.get(), kWindow, &n);
      if (r < 0) return ReportError(err, kKswBadParameter, path, u"the version cannot be written in place");
      if (n && LowLevelWrite(file.get(), window.get(), n, err) != n)
        return ReportError(err, kKswIoError, path, u"cannot write the file");
      done += n;
      piece(done);
    }
  }
  if (!LowLevelCloseEx(file.release(), flush ? 1 : 0, err)) return ReportError(err, kKswIoError, path);
  return 0;
}

// The RamDif can be written over its reference only when every copy takes its bytes from the same
// position, within the reference's `size` bytes.
bool FitsInPlace(RamDif* ramdif, uint64_t size) {
  for (uint64_t at = 0; at < ramdif->total;) {
    uint32_t literal = 0;
    uint64_t length = 0, source = 0;
    const uint8_t* bytes = nullptr;
    if (ReadRamDifRun(ramdif, at, UINT64_MAX, UINT32_MAX, &literal, &length, &source, &bytes) < 0 || length == 0)
      return false;
    if (!literal && (source != at || !RangeWithin(source, length, size))) return false;
    at += length;
  }
  return true;
}

// A virtual file is resized in memory and rewritten over its own bytes.
int RewriteVirtual(const char16_t* path, RamDif* ramdif, bool flush, const std::function<void(uint64_t)>& piece,
                   ErrorInfoBlock** err) {
  const uint64_t size = ramdif->total;
  const uint32_t flags = kContentWritable | kContentSetSize | (flush ? kContentFlushOnClose : 0u);
  RamDifOutput expander;
  if (!expander.OpenInPlace(ramdif)) return ReportError(err, kKswNoMemory, path);
  FileFullContentBuffer* handle = nullptr;
  FileFullContentView view{};
  if (GetFileFullContentBuffer(path, flags, size, &handle, &view, err) != 1)
    return ReportError(err, kKswIoError, path, u"cannot open the file for rewriting");
  int r = 0;
  if (size > 0) {
    r = ExpandOver(expander, static_cast<uint8_t*>(view.data), size, piece, path, err);
  } else {
    piece(0);
  }
  if (!CloseFileFullContentBufferEx(handle, flush ? 1 : 0, err) && r == 0)
    r = ReportError(err, kKswIoError, path, u"cannot write the file");
  return r;
}

bool Resize(LowLevelHandle* file, uint64_t size, ErrorInfoBlock** err) {
  return LowLevelTruncate(file, uint32_t(size), uint32_t(size >> 32), err) == 1;
}

// A disk file is mapped over its new size before any byte of it changes. A file that grows is
// lengthened first (a view cannot pass the end of its file); when no view can be made it is cut back
// to its size and given back its times, so that it is as it was. A file that shrinks is cut only once
// its new contents are written.
int RewriteMapped(const char16_t* path, uint64_t current, RamDif* ramdif, bool flush,
                  const std::function<void(uint64_t)>& piece, ErrorInfoBlock** err) {
  const uint64_t size = ramdif->total;
  RamDifOutput expander;
  if (!expander.OpenInPlace(ramdif)) return ReportError(err, kKswNoMemory, path);
  LowLevelPtr file(OpenLowLevel(path, kLowLevelReadWrite, 0, 0, 0, err));
  if (!file) return ReportError(err, kKswIoError, path, u"cannot open the file for rewriting");
  plat::File* disk = file->file;
  uint64_t created = 0, accessed = 0, written = 0;
  const bool timed = plat::FileGetTimes(disk, &created, &accessed, &written);
  const bool grows = size > current;
  if (grows && !Resize(file.get(), size, err)) {
    Resize(file.get(), current, nullptr);
    return ReportError(err, kKswIoError, path, u"cannot resize the file");
  }
  void* data = nullptr;
  plat::Mapping* mapping = plat::MapFile(disk, true, size, &data);
  if (!data) {
    const uint32_t code = plat::LastErrorCode();
    if (mapping) plat::MapClose(mapping);
    const bool restored = !grows || (Resize(file.get(), current, nullptr) &&
                                     (!timed || plat::FileSetTimes(disk, &created, &accessed, &written)));
    if (!restored) return ReportError(err, kKswIoError, path, u"the file cannot be mapped, nor cut back to its size");
    if (code == plat::kErrNotEnoughMemory)
      return ReportError(err, kKswNoMemory, path, u"the file is too large to be mapped into this process's memory");
    SetFileErrorInfo(path, code, err);
    return ReportError(err, kKswIoError, path, u"the file cannot be mapped");
  }
  int r = ExpandOver(expander, static_cast<uint8_t*>(data), size, piece, path, err);
  if (flush && !plat::MapFlush(mapping) && r == 0) {
    SetFileErrorInfo(path, plat::LastErrorCode(), err);
    r = ReportError(err, kKswIoError, path, u"cannot write the file");
  }
  if (!plat::MapClose(mapping) && r == 0) {
    SetFileErrorInfo(path, plat::LastErrorCode(), err);
    r = ReportError(err, kKswIoError, path, u"cannot write the file");
  }
  if (r == 0 && size < current && !Resize(file.get(), size, err))
    r = ReportError(err, kKswIoError, path, u"cannot resize the file");
  if (!LowLevelCloseEx(file.release(), flush ? 1 : 0, err) && r == 0)
    r = ReportError(err, kKswIoError, path, u"cannot write the file");
  return r;
}

}  // namespace

RamDifOutput::~RamDifOutput() {
  if (open_) CloseRamDifExpander(&output_, nullptr);
}

bool RamDifOutput::OpenToBuffer(RamDif* ramdif, const DifReference& reference) {
  reference_ = reference;
  output_ = ApplyDifContext{};
  output_.reference_count = 1;
  output_.references = &reference_;
  return open_ = OpenRamDifBufferExpander(ramdif, &output_) == 0;
}

bool RamDifOutput::OpenInPlace(RamDif* ramdif) {
  output_ = ApplyDifContext{};
  return open_ = OpenRamDifInPlaceExpander(ramdif, &output_) == 0;
}

int RamDifOutput::ExpandToBuffer(uint8_t* window, uint32_t n, uint32_t* made) {
  output_.next_out = window;
  output_.avail_out = n;
  const int r = ExpandRamDifToBuffer(&output_);
  *made = n - output_.avail_out;
  return r < 0 ? -1 : r;
}

int RewriteInPlace(const char16_t* path, RamDif* ramdif, bool flush, const std::function<void(uint64_t)>& piece,
                   ErrorInfoBlock** err) {
  if (!path || !ramdif) return ReportError(err, kKswBadParameter, path);
  const uint64_t size = ramdif->total;
  const bool isVirtual = IsVirtualFileName(path) != 0;
  uint64_t current = 0;
  if (isVirtual) {
    const VirtualFile* f = LookupVirtualFile(path);
    if (!f) return ReportError(err, kKswIoError, path, u"cannot open the file for rewriting");
    current = f->size;
  } else {
    current = GetFileSizeAndDate(path, nullptr, err);
    if (current == kNoSize) return ReportError(err, kKswIoError, path, u"cannot open the file for rewriting");
  }
  // Everything that can be known before the file is touched is checked first.
  if (!FitsInPlace(ramdif, current))
    return ReportError(err, kKswBadParameter, path, u"the version cannot be written in place");
  if (isVirtual) return RewriteVirtual(path, ramdif, flush, piece, err);
  if (current == 0 || size == 0) return RewriteThroughHandle(path, ramdif, flush, piece, err);
  return RewriteMapped(path, current, ramdif, flush, piece, err);
}

}  // namespace ksw
