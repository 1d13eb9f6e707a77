// Pieces every developer self-test uses: command-line names widened for the engine, the line an engine
// call prints, a millisecond stopwatch, page-backed buffers (zero-filled, committed as they grow) and
// whole files held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/error_info.h"
#include "core/io/full_content_buffer.h"

namespace ksw::selftest {

// A name as the command line gives it (ANSI code page) in the engine's UTF-16 form; empty when it
// cannot be converted.
std::u16string WidenName(const char* ansi);
// The other way, for messages; "?" marks what the code page cannot hold.
std::string NarrowName(const char16_t* wide);

// The line an engine call of the archive tests prints: "TC:success <call>", or "TC:**error <number>
// <call>" with the error block's number (else the call's result). Frees the block.
void PrintCall(bool ok, ErrorInfoBlock* err, int result, const char* call);

// Milliseconds since construction (or the last Restart), from the system's tick count.
class Stopwatch {
 public:
  Stopwatch() { Restart(); }
  void Restart();
  uint32_t Milliseconds() const;
  double Seconds() const { return Milliseconds() / 1000.0; }

 private:
  uint32_t start_ = 0;
};

// A buffer of page-backed memory: an address range reserved once and committed as it grows, every
// committed byte zero-filled (or filled with `fill`). Page-aligned, so it serves unbuffered reads.
// With heap mode the block is reallocated on the engine heap instead (no reservation).
class GrowingBuffer {
 public:
  // `reserve`: the largest size the buffer may reach in page mode (halved until the system grants a
  // range); `step`: the growth step.
  GrowingBuffer(bool pages, uint64_t reserve, uint32_t step, uint8_t fill = 0);
  ~GrowingBuffer();
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;
  // At least `need` usable bytes (a multiple of the step). false when no room can be had.
  bool Ensure(uint64_t need);
  uint8_t* data() const { return data_; }
  uint64_t capacity() const { return size_; }
  bool usable() const { return pages_ ? base_ != nullptr : true; }

 private:
  bool pages_;
  uint32_t step_;
  uint8_t fill_;
  void* base_ = nullptr;
  size_t reserved_ = 0;
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

// A whole file mapped read-only (a disk file) or viewed in place (an in-memory file).
class WholeFile {
 public:
  WholeFile() = default;
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  // false when the file cannot be opened or mapped; error() then gives the system's code.
  bool Open(const char16_t* name);
  const uint8_t* data() const { return static_cast<const uint8_t*>(view_.data); }
  uint64_t size() const { return view_.size; }
  uint32_t error() const { return error_; }

 private:
  FileFullContentBuffer* handle_ = nullptr;
  FileFullContentView view_{nullptr, 0};
  uint32_t error_ = 0;
};

// Percentage progress written as "\r%02u %%" at most every 300 ms, only when it changed.
class Progress {
 public:
  void Show(uint64_t done, uint64_t total);

 private:
  Stopwatch clock_;
  uint32_t last_ = 0xFFFFFFFF;
  bool shown_ = false;
};

}  // namespace ksw::selftest
