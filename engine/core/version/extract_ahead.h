// Files of an extracted version rebuilt ahead on workers: the calling thread reads the encoded data of
// the next files (stored whole, or patches applied to a reference file), workers decode them into
// memory (a patch against its reference, which the worker maps itself) and check their checksums, and
// at each file's turn the file's work takes the rebuilt bytes together with the steps the decoding took
// (reads and drained pieces), so that it sends the same progress events and writes the same bytes as
// when it rebuilds the file itself. It takes each step as soon as the worker has made it, so a large
// file is reported (and can be stopped) piece by piece while it is decoded. A file whose reading,
// reference or decoding failed ahead, or whose rebuilt bytes do not match its checksums, is done again
// in its turn, one step after the other, which gives it the very same events and error (the events its
// turn had sent already, following the worker, are not sent twice).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/dates.h"
#include "core/container/container_format.h"
#include "core/container/file_records.h"
#include "core/version/extract_version.h"
#include "core/version/insert_workers.h"

namespace ksw {

struct ExtractCall;

// One file rebuilt ahead: of the recorded plain size, and matching the file's checksum record
// wherever the record covers the whole file.
struct DecodedAhead {
  // A step of the decoding, in order: `encoded` bytes read from the archive (encoded > 0), or a drain
  // of `plain` rebuilt bytes (encoded == 0, plain may be 0).
  struct Step {
    uint32_t encoded;
    uint32_t plain;
  };
  std::vector<Step> steps;
  std::vector<uint8_t> plain;
  bool hasDate = false;
  ZtkTm date{};
  uint64_t postPlain = 0;  // the post-file record's plain size
  bool patch = false;      // a patch applied to the entry's reference file (else data stored whole)
};

class ExtractAhead {
 public:
  // Picks the entries that may be decoded ahead and starts `workers` threads (at least 2 wanted; with
  // fewer, nothing is decoded ahead). `budget`: bytes the encoded and decoded files waiting for their
  // turn may take together.
  ExtractAhead(ExtractCall& call, uint32_t count, const FileToExtract* entries, uint32_t workers, uint64_t budget);
  ~ExtractAhead();
  ExtractAhead(const ExtractAhead&) = delete;
  ExtractAhead& operator=(const ExtractAhead&) = delete;

  // On the calling thread before file i's turn: reads ahead the encoded data of the files from i on,
  // as far as the budget and the workers' lead allow.
  void ReadAhead(uint32_t i);
  // At file i's turn: its result as a worker rebuilds it, or null when the file is to be done in its
  // turn. The result (its bytes and steps as far as Next has given them) stays valid until Release(i).
  const DecodedAhead* Take(uint32_t i);
  // Step k of file i's decoding once the worker has made it (kStep), or the decoding's end: every step
  // made and the file good (kEnd), or failed (kFailed: the file is to be done in its turn).
  enum class Next { kStep, kEnd, kFailed };
  Next Follow(uint32_t i, size_t k, DecodedAhead::Step* step, const uint8_t** plain);
  void Release(uint32_t i);

  // The workers an extraction uses for files of these sizes: KSW_WORKERS and the memory budget.
  static uint32_t WorkersFor();
  // Largest plain size of a file rebuilt ahead (and largest reference a worker maps: the workers'
  // views stay within what a 32-bit address space spares), and what one worker's decoding may take: a
  // patch reader has two channels, each with a decoder of up to 96 MiB (an xz stream of the strongest
  // presets has a 64 MiB window).
  static constexpr uint64_t kFileLimit = 64ull << 20;
  static constexpr uint64_t kDecoderMemory = 2 * (96ull << 20);

 private:
  enum class State : uint8_t { kSequential, kWanted, kRead, kDecoded, kFailed };
  struct Item {
    State state = State::kSequential;
    ztk::FileLocation location{};
    ZtkCrcInfoParam checksums{};
    bool patch = false;
    std::u16string reference;  // the reference file of a patch (the worker's own copy of the name)
    uint64_t held = 0;  // bytes counted against the budget
    std::unique_ptr<uint8_t[]> encoded;
    std::vector<uint32_t> reads;  // sizes of the archive's reads, in order
    DecodedAhead result;
    std::atomic<bool> dropped{false};  // the file's turn has passed without it
  };
  void Decode(uint32_t i);
  bool DecodeItem(Item& item);
  // Adds a step of the decoding of `item` (with the n rebuilt bytes at `plain` for a drain).
  void AddStep(Item& item, DecodedAhead::Step step, const uint8_t* plain);
  void KeepOffWrittenReferences(uint32_t count, const FileToExtract* entries);
  void Forget(Item& item);

  ExtractCall& call_;
  uint64_t budget_;
  uint32_t lead_;
  std::mutex mutex_;
  // A worker waits for its file to be read on the variable of the file's slot (index modulo the
  // lead): the files being decoded lie within one lead, so a read wakes only the worker of that file,
  // not every worker (each wake-up is a system call, and a dear one in a virtual machine).
  std::vector<std::condition_variable> changed_;
  std::condition_variable& ChangedOf(uint32_t i) { return changed_[i % changed_.size()]; }
  std::condition_variable stepped_;  // a worker made a step (the calling thread follows it)
  std::vector<Item> items_;
  uint32_t readNext_ = 0;  // the next file to read ahead
  uint64_t held_ = 0;
  std::atomic<bool> closing_{false};
  std::unique_ptr<OrderedJobs> jobs_;
};

}  // namespace ksw
