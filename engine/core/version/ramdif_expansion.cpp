#include "core/version/ramdif_expansion.h"

#include <algorithm>

#include "core/base/memory.h"
#include "core/io/file_dates.h"
#include "core/io/full_content_buffer.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/patch/ramdif_expander.h"
#include "core/version/file_handles.h"

namespace ksw {

namespace {

constexpr uint32_t kWindow = 128 * 1024;
constexpr uint64_t kNoSize = UINT64_MAX;

// Expands in place over the file's own memory, window by window.
int ExpandOver(uint8_t* data, uint64_t size, RamDif* ramdif, const std::function<void(uint64_t)>& piece,
               const char16_t* path, ErrorInfoBlock** err) {
  RamDifOutput expander;
  if (!expander.OpenInPlace(ramdif)) return ReportError(err, kKswNoMemory, path);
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
                         const std::function<void(uint64_t)>& piece, bool* changed, ErrorInfoBlock** err) {
  LowLevelPtr file(OpenLowLevel(path, kLowLevelReadWrite, 0, 0, 0, err));
  if (!file) return ReportError(err, kKswIoError, path, u"cannot open the file for rewriting");
  *changed = true;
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
                   bool* changed, ErrorInfoBlock** err) {
  *changed = false;
  if (!path || !ramdif) return ReportError(err, kKswBadParameter, path);
  const uint64_t size = ramdif->total;
  const bool isVirtual = IsVirtualFileName(path) != 0;
  uint64_t current = 0;
  if (!isVirtual) {
    current = GetFileSizeAndDate(path, nullptr, err);
    if (current == kNoSize) return ReportError(err, kKswIoError, path, u"cannot open the file for rewriting");
    if (current == 0 || size == 0) return RewriteThroughHandle(path, ramdif, flush, piece, changed, err);
  }
  const uint32_t flags = kContentWritable | kContentSetSize | (flush ? kContentFlushOnClose : 0u);
  FileFullContentBuffer* handle = nullptr;
  FileFullContentView view{};
  if (GetFileFullContentBuffer(path, flags, size, &handle, &view, err) != 1) {
    // The resize comes first: a failure after it has changed the file.
    *changed = !isVirtual && GetFileSizeAndDate(path, nullptr, nullptr) != current;
    return ReportError(err, kKswIoError, path, u"cannot open the file for rewriting");
  }
  *changed = true;
  int r = 0;
  if (size > 0 && !view.data) {
    r = ReportError(err, kKswNoMemory, path, u"the file cannot be mapped");
  } else if (size > 0) {
    r = ExpandOver(static_cast<uint8_t*>(view.data), size, ramdif, piece, path, err);
  } else {
    piece(0);
  }
  if (!CloseFileFullContentBufferEx(handle, flush ? 1 : 0, err) && r == 0)
    r = ReportError(err, kKswIoError, path, u"cannot write the file");
  return r;
}

}  // namespace ksw
