/*
 * Implements the self-test helpers: name conversion between the command line's code page and the
 * engine's UTF-16, the TC result line, a tick-count stopwatch, the two-mode growing buffer,
 * whole-file views and a throttled percentage display. Progress throttles itself with a Stopwatch,
 * and the buffers and file views release their memory or mapping in their destructors.
 */
#include "selftest/self_test_support.h"

#include <cstdio>
#include <cstring>

#include "core/base/error_info.h"
#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/platform/platform.h"

namespace ksw::selftest {

std::u16string WidenName(const char* ansi) {
  if (!ansi || !*ansi) return {};
  // Every byte gives at most one UTF-16 unit.
  std::u16string wide(std::strlen(ansi) + 1, u'\0');
  if (!ConvertAnsiToUnicode(ansi, wide.data(), uint32_t(wide.size()))) return {};
  // Cut to the converted text's length, dropping the spare terminator units.
  wide.resize(zkUnicodeStrlen(wide.c_str()));
  return wide;
}

std::string NarrowName(const char16_t* wide) {
  if (!wide) return {};
  const size_t n = zkUnicodeStrlen(wide);
  // Four bytes per UTF-16 unit plus a terminator leave room for multibyte code pages.
  std::string out(4 * n + 1, '\0');
  if (ConvertUnicodeToAnsi(wide, out.data(), uint32_t(out.size()))) {
    out.resize(std::strlen(out.c_str()));
    return out;
  }
  // When conversion fails, ASCII units are copied as they are and each other unit becomes '?'.
  out.clear();
  for (size_t i = 0; i < n; ++i) out += wide[i] < 0x80 ? char(wide[i]) : '?';
  return out;
}

void PrintCall(bool ok, ErrorInfoBlock* err, int result, const char* call) {
  if (ok) {
    std::printf("TC:success %s\n", call);
  } else {
    std::printf("TC:**error %u %s\n", err ? uint32_t(GetErrorNumber(err)) : uint32_t(result), call);
  }
  // The block is freed after printing either way, so callers must not use it afterwards.
  if (err) FreeErrorInfoBlock(err);
}

void Stopwatch::Restart() { start_ = plat::TickCount(); }

// Unsigned subtraction keeps the result right across one wrap of the 32-bit tick count.
uint32_t Stopwatch::Milliseconds() const { return plat::TickCount() - start_; }

GrowingBuffer::GrowingBuffer(bool pages, uint64_t reserve, uint32_t step, uint8_t fill)
    : pages_(pages), step_(step ? step : 4096), fill_(fill) {
  if (!pages_) return;
  // The whole range at once when the system grants it, else half of it, and so on.
  uint64_t want = reserve;
  // Capped at half the address space and rounded up to the step; each failed reservation halves
  // the size and rounds it down. Example: step 4096 and reserve 10000 try 12288, then 4096, then
  // stop with base_ null.
  if (want > (uint64_t(SIZE_MAX) >> 1)) want = uint64_t(SIZE_MAX) >> 1;
  want = (want + step_ - 1) / step_ * step_;
  while (want >= step_) {
    base_ = plat::MemoryReserve(size_t(want));
    if (base_) {
      reserved_ = size_t(want);
      data_ = static_cast<uint8_t*>(base_);
      return;
    }
    want = want / 2 / step_ * step_;
  }
}

GrowingBuffer::~GrowingBuffer() {
  if (pages_) {
    plat::MemoryRelease(base_, reserved_);
  } else {
    ZtkFree(data_);
  }
}

bool GrowingBuffer::Ensure(uint64_t need) {
  if (need <= size_)
    return true;
  if (need > UINT64_MAX - step_) return false;
  // The guard above keeps this round-up from overflowing. Growth commits only the new tail from
  // size_, so earlier contents stay in place. Example: step 32768, size_ 32768 and need 40000
  // commit 32768 more bytes.
  const uint64_t grown = (need + step_ - 1) / step_ * step_;
  if (pages_) {
    // Page mode cannot move the block, so it fails past the reservation.
    if (!base_ || grown > reserved_) return false;
    if (!plat::MemoryCommit(data_ + size_, size_t(grown - size_))) return false;
    if (fill_) std::memset(data_ + size_, fill_, size_t(grown - size_));
  } else {
    if (grown > (uint64_t(SIZE_MAX) >> 1)) return false;
    auto* p = static_cast<uint8_t*>(ZtkRealloc(data_, grown));
    if (!p) return false;
    // Heap mode always writes fill_ over the new tail, zero included; page mode writes only a
    // nonzero fill.
    std::memset(p + size_, fill_, size_t(grown - size_));
    data_ = p;
  }
  size_ = grown;
  return true;
}

WholeFile::~WholeFile() {
  if (handle_) CloseFileFullContentBuffer(handle_);
}

bool WholeFile::Open(const char16_t* name) {
  ErrorInfoBlock* error = nullptr;
  // Cleared first so that the code read after a failure belongs to this open; when the system
  // gives none, the error block's number is used.
  plat::SetLastErrorCode(0);
  if (GetFileFullContentBuffer(name, 0, 0, &handle_, &view_, &error) != 1 ||
      (handle_ && !view_.data && view_.size)) {
    error_ = plat::LastErrorCode();
    if (error_ == 0 && error) error_ = uint32_t(GetErrorNumber(error));
    if (error) FreeErrorInfoBlock(error);
    view_ = {nullptr, 0};
    return false;
  }
  if (error) FreeErrorInfoBlock(error);
  // An open that gives no data is kept as an empty file.
  if (!view_.data) view_.size = 0;
  return true;
}

void Progress::Show(uint64_t done, uint64_t total) {
  // After the first display, updates within 300 ms are skipped. Above 1 MiB, total is divided
  // first so done * 100 cannot overflow; for example total 200 MiB and done 50 MiB give 25. A
  // total of 0 shows 100.
  if (shown_ && clock_.Milliseconds() < 300) return;
  uint32_t percent = 100;
  if (total > (1u << 20)) {
    percent = uint32_t(done / (total / 100));
  } else if (total) {
    percent = uint32_t(done * 100 / total);
  }
  if (percent > 100) percent = 100;
  // An unchanged percentage is not reprinted and does not restart the clock.
  if (percent == last_) return;
  last_ = percent;
  shown_ = true;
  clock_.Restart();
  std::printf("\r%02u %%", percent);
  std::fflush(stdout);
}

}  // namespace ksw::selftest
