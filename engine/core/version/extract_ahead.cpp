#include "core/version/extract_ahead.h"

#include <algorithm>
#include <new>

#include "core/base/wide_string.h"
#include "core/container/container_format.h"
#include "core/container/tag_list.h"
#include "core/version/extract_file.h"
#include "core/version/extract_stage.h"

namespace ksw {

namespace {

bool Empty(const char16_t* s) { return !s || !*s; }

}  // namespace

uint32_t ExtractAhead::WorkersFor() { return InsertWorkersFor(kDecoderMemory + 2 * kFileLimit); }

ExtractAhead::ExtractAhead(ExtractCall& call, uint32_t count, const FileToExtract* entries, uint32_t workers,
                           uint64_t budget)
    : call_(call), budget_(budget), lead_(2 * workers), items_(count) {
  if (workers < 2) return;
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    const FileToExtract& e = entries[i];
    // Only a plain file decoded from its stored data: no reference, no version in memory.
    if (e.skip || e.kind != kExtractPlain || e.ramDif || call.copyReferences) continue;
    const void* data = nullptr;
    uint32_t length = 0;
    ztk::FileLocation location;
    const TagList* tags = call.info->fileTagLists ? call.info->fileTagLists[i] : nullptr;
    if (!GetTag(tags, kTagFileLocation, &data, &length) || !ztk::ParseFileLocation(data, length, &location)) continue;
    if (location.blockPosition == 0 || location.directoryType == TYPEDIR_FILECRCONLY) continue;
    if (location.directoryType == TYPEDIR_PATCHFROMPREVIOUS && !Empty(e.referencePath)) continue;
    if (location.plainSize > kFileLimit || location.encodedSize > kFileLimit ||
        location.plainSize + location.encodedSize > budget_)
      continue;
    Item& item = items_[i];
    item.state = State::kWanted;
    item.location = location;
    any = true;
  }
  if (!any) return;
  jobs_ = std::make_unique<OrderedJobs>(workers, count, lead_, [this](uint32_t i) { Decode(i); });
}

ExtractAhead::~ExtractAhead() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  jobs_.reset();
}

void ExtractAhead::ReadAhead(uint32_t i) {
  if (!jobs_) return;
  readNext_ = std::max(readNext_, i);
  for (; readNext_ < items_.size() && readNext_ < i + lead_; ++readNext_) {
    Item& item = items_[readNext_];
    if (item.state != State::kWanted) continue;
    const uint64_t need = item.location.plainSize + item.location.encodedSize;
    uint64_t held = 0;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      held = held_;
    }
    if (held > 0 && held + need > budget_) return;  // read once earlier files have left
    // The encoded bytes as the file's own work would read them, piece by piece; a failure leaves the
    // file to its turn, which meets it again and reports it.
    ErrorInfoBlock* quiet = nullptr;
    bool read = false;
    try {
      item.encoded.resize(item.location.encodedSize);
      read = ReadStoredData(call_.archive, item.location, item.encoded.data(), &item.reads, &item.result.postPlain,
                            &item.result.date, &item.result.hasDate, &quiet) == 0;
    } catch (const std::bad_alloc&) {
      read = false;
    }
    FreeErrorInfoBlock(quiet);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (read) {
        item.state = State::kRead;
        item.held = need;
        held_ += need;
      } else {
        Forget(item);
        item.state = State::kSequential;
      }
    }
    changed_.notify_all();
  }
}

const DecodedAhead* ExtractAhead::Take(uint32_t i) {
  if (!jobs_ || i >= items_.size()) return nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    Item& item = items_[i];
    if (item.state == State::kWanted) item.state = State::kSequential;  // never read ahead
    if (item.state == State::kSequential) {
      changed_.notify_all();
      return nullptr;
    }
  }
  if (!jobs_->Wait(i)) return nullptr;
  std::lock_guard<std::mutex> hold(mutex_);
  return items_[i].state == State::kDecoded ? &items_[i].result : nullptr;
}

void ExtractAhead::Release(uint32_t i) {
  if (!jobs_ || i >= items_.size()) return;
  Item& item = items_[i];
  bool decoding = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    decoding = item.state == State::kRead;
  }
  // A file passed over, or failed before it took its result: its worker is told to give up, and the
  // bytes are freed once it has.
  if (decoding) {
    item.dropped = true;
    jobs_->Wait(i);
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    Forget(items_[i]);
    items_[i].state = State::kSequential;
  }
  jobs_->Release(i);
}

void ExtractAhead::Forget(Item& item) {
  held_ -= item.held;
  item.held = 0;
  std::vector<uint8_t>().swap(item.encoded);
  std::vector<uint32_t>().swap(item.reads);
  std::vector<uint8_t>().swap(item.result.plain);
  std::vector<DecodedAhead::Step>().swap(item.result.steps);
}

// On a worker: the file's stored data through a decoder, with the steps its own work would take.
void ExtractAhead::Decode(uint32_t i) {
  Item& item = items_[i];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return closing_ || item.state != State::kWanted; });
    if (closing_ || item.state != State::kRead) return;
  }
  // The item is this worker's until it sets the outcome: the calling thread waits for the job.
  bool ok = false;
  try {
    ok = DecodeItem(item);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  item.state = ok ? State::kDecoded : State::kFailed;
}

bool ExtractAhead::DecodeItem(Item& item) {
  ExtractStage stage;
  if (stage.OpenDecoder(false) != 0) return false;
  DecodedAhead& out = item.result;
  out.plain.reserve(item.location.plainSize);
  std::vector<uint8_t> window(kExtractPiece);
  OutputWindow w{window.data(), kExtractPiece};
  auto drain = [&] {
    const uint32_t n = static_cast<uint32_t>(w.next - window.data());
    w = OutputWindow{window.data(), kExtractPiece};
    // Longer than recorded: the file's turn reports it.
    if (n > item.location.plainSize - out.plain.size()) return false;
    out.plain.insert(out.plain.end(), window.data(), window.data() + n);
    out.steps.push_back({0, n});
    return true;
  };
  const uint8_t* next = item.encoded.data();
  bool ended = false;
  for (uint32_t got : item.reads) {
    if (ended) break;
    if (closing_ || item.dropped) return false;
    out.steps.push_back({got, 0});
    const uint8_t* in = next;
    next += got;
    uint32_t avail = got;
    while (avail > 0 && !ended) {
      const int r = stage.Feed(&in, &avail, &w);
      if (r < 0) return false;
      ended = r == 1;
      if ((w.room == 0 || ended) && !drain()) return false;
    }
  }
  while (!ended) {
    const int r = stage.Finish(&w);
    if (r < 0) return false;
    ended = r == 1;
    if (!drain()) return false;
  }
  return true;
}

}  // namespace ksw
