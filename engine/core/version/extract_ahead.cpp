#include "core/version/extract_ahead.h"

#include <algorithm>
#include <new>

#include "core/base/wide_string.h"
#include "core/container/container_format.h"
#include "core/container/tag_list.h"
#include "core/io/file_dates.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"
#include "core/version/extract_file.h"
#include "core/version/extract_stage.h"
#include "core/version/file_digest.h"
#include "core/version/mapped_reference.h"

namespace ksw {

namespace {

bool Empty(const char16_t* s) { return !s || !*s; }

bool IdBefore(const plat::FileId& a, const plat::FileId& b) {
  return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
}

}  // namespace

uint32_t ExtractAhead::WorkersFor() { return InsertWorkersFor(kDecoderMemory + 2 * kFileLimit); }

ExtractAhead::ExtractAhead(ExtractCall& call, uint32_t count, const FileToExtract* entries, uint32_t workers,
                           uint64_t budget)
    : call_(call), budget_(budget), lead_(2 * workers), changed_(std::max<uint32_t>(lead_, 1)), items_(count) {
  if (workers < 2) return;
  for (uint32_t i = 0; i < count; ++i) {
    const FileToExtract& e = entries[i];
    // Only a plain file rebuilt from its stored data (decoded, or a patch applied to its reference
    // file), not from a version in memory; never a file refused in its turn.
    if (e.skip || e.kind != kExtractPlain || e.ramDif || call.copyReferences || call.RefusalOf(i)) continue;
    const void* data = nullptr;
    uint32_t length = 0;
    ztk::FileLocation location;
    ZtkCrcInfoParam checksums{};
    const TagList* tags = call.info->fileTagLists ? call.info->fileTagLists[i] : nullptr;
    if (!GetTag(tags, kTagFileLocation, &data, &length) || !ztk::ParseFileLocation(data, length, &location)) continue;
    if (!GetTag(tags, kTagFileChecksums, &data, &length) ||
        !ParseCrcInfo(static_cast<const uint8_t*>(data), length, &checksums))
      continue;
    if (location.blockPosition == 0 || location.directoryType == TYPEDIR_FILECRCONLY) continue;
    const bool patch = location.directoryType == TYPEDIR_PATCHFROMPREVIOUS && !Empty(e.referencePath);
    // A file in memory is looked up in the name space from the worker: only while its lock guards the
    // name space against the files this call creates meanwhile.
    if (patch && IsVirtualFileName(e.referencePath) && !GetVirtualFileNameSpaceMutex()) continue;
    if (location.plainSize > kFileLimit || location.encodedSize > kFileLimit ||
        location.plainSize + location.encodedSize > budget_)
      continue;
    Item& item = items_[i];
    item.state = State::kWanted;
    item.location = location;
    item.checksums = checksums;
    item.patch = patch;
    item.result.patch = patch;
    if (patch) item.reference = e.referencePath;
  }
  KeepOffWrittenReferences(count, entries);
  if (std::none_of(items_.begin(), items_.end(), [](const Item& item) { return item.state == State::kWanted; })) return;
  jobs_ = std::make_unique<OrderedJobs>(workers, count, lead_, [this](uint32_t i) { Decode(i); });
}

// A reference that a file of this same call writes (its target, or the reference file an in-place
// kind rewrites and moves away), by the same name or by another name of the same file, holds what the
// order of the files decides: before that file's turn the old contents, after it the new ones, during
// it a file being replaced. Reading it ahead could read any of these, so it is read in its own file's
// turn only. So is a reference missing now: a file of this call may be the one that makes it.
void ExtractAhead::KeepOffWrittenReferences(uint32_t count, const FileToExtract* entries) {
  if (std::none_of(items_.begin(), items_.end(),
                   [](const Item& item) { return item.state == State::kWanted && item.patch; }))
    return;
  std::vector<std::u16string> names;
  std::vector<plat::FileId> ids;
  for (uint32_t j = 0; j < count; ++j) {
    const FileToExtract& e = entries[j];
    const bool inPlace = e.kind == kExtractInPlace || e.kind == kExtractInPlaceNoChecksum;
    for (const char16_t* written : {static_cast<const char16_t*>(e.targetPath),
                                    static_cast<const char16_t*>(inPlace ? e.referencePath : nullptr)}) {
      if (Empty(written)) continue;
      names.emplace_back(written);
      plat::FileId id;
      if (!IsVirtualFileName(written) && plat::NameIdentity(written, &id)) ids.push_back(id);
    }
  }
  std::sort(names.begin(), names.end());
  std::sort(ids.begin(), ids.end(), IdBefore);
  for (Item& item : items_) {
    if (item.state != State::kWanted || !item.patch) continue;
    bool written = std::binary_search(names.begin(), names.end(), item.reference);
    if (!written && !IsVirtualFileName(item.reference.c_str())) {
      plat::FileId id;
      written = !plat::NameIdentity(item.reference.c_str(), &id) || std::binary_search(ids.begin(), ids.end(), id, IdBefore);
    }
    if (written) item.state = State::kSequential;
  }
}

ExtractAhead::~ExtractAhead() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closing_ = true;
  }
  for (std::condition_variable& c : changed_) c.notify_all();
  stepped_.notify_all();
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
      // Not zeroed first: every byte is read before it is used.
      item.encoded.reset(new uint8_t[item.location.encodedSize]);
      read = ReadStoredData(call_.archive, item.location, item.encoded.get(), &item.reads, &item.result.postPlain,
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
    ChangedOf(readNext_).notify_all();
  }
}

const DecodedAhead* ExtractAhead::Take(uint32_t i) {
  if (!jobs_ || i >= items_.size() || !jobs_->HasThreads()) return nullptr;
  std::lock_guard<std::mutex> hold(mutex_);
  Item& item = items_[i];
  if (item.state == State::kWanted) item.state = State::kSequential;  // never read ahead
  if (item.state == State::kSequential) {
    ChangedOf(i).notify_all();
    return nullptr;
  }
  // Read ahead: a worker decodes it, or has.
  return item.state == State::kFailed ? nullptr : &item.result;
}

ExtractAhead::Next ExtractAhead::Follow(uint32_t i, size_t k, DecodedAhead::Step* step, const uint8_t** plain) {
  std::unique_lock<std::mutex> lock(mutex_);
  Item& item = items_[i];
  stepped_.wait(lock, [&] {
    return closing_ || item.result.steps.size() > k || item.state == State::kDecoded || item.state == State::kFailed;
  });
  if (item.result.steps.size() > k) {
    *step = item.result.steps[k];
    *plain = item.result.plain.data();
    return Next::kStep;
  }
  return item.state == State::kDecoded ? Next::kEnd : Next::kFailed;
}

void ExtractAhead::AddStep(Item& item, DecodedAhead::Step step, const uint8_t* plain) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The bytes were reserved whole before the decoding: they never move while the calling thread
    // reads the ones given before.
    if (step.plain) item.result.plain.insert(item.result.plain.end(), plain, plain + step.plain);
    item.result.steps.push_back(step);
  }
  stepped_.notify_all();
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
  item.encoded.reset();
  std::vector<uint32_t>().swap(item.reads);
  std::vector<uint8_t>().swap(item.result.plain);
  std::vector<DecodedAhead::Step>().swap(item.result.steps);
}

// On a worker: the file's stored data through a decoder, or its patch applied to its reference, with
// the steps its own work would take.
void ExtractAhead::Decode(uint32_t i) {
  Item& item = items_[i];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ChangedOf(i).wait(lock, [&] { return closing_ || item.state != State::kWanted; });
    if (closing_ || item.state != State::kRead) return;
  }
  // The item is this worker's until it sets the outcome: the calling thread waits for the job.
  bool ok = false;
  try {
    ok = DecodeItem(item);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    item.state = ok ? State::kDecoded : State::kFailed;
  }
  stepped_.notify_all();
}

bool ExtractAhead::DecodeItem(Item& item) {
  // Declared before the stage, which reads the reference until it is closed.
  MappedReference reference;
  ExtractStage stage;
  if (item.patch) {
    // The reference file mapped read-only by the worker itself, as the file's turn would map it.
    const char16_t* path = item.reference.c_str();
    // In a 32-bit process a large reference is not even mapped for a while: the address space it would
    // take may be what the calling thread's own mapping needs.
    if (sizeof(void*) < 8 && GetFileSizeAndDate(path, nullptr, nullptr) > kFileLimit) return false;
    ErrorInfoBlock* quiet = nullptr;
    const int mapped = reference.Map(path, &quiet);
    FreeErrorInfoBlock(quiet);
    if (mapped != 0 || reference.reference().size > kFileLimit) return false;
    if (stage.OpenPatchReader(reference.reference()) != 0) return false;
  } else if (stage.OpenDecoder(false) != 0) {
    return false;
  }
  // The checks of the file's turn on the rebuilt bytes: its checksum record, when that covers the file.
  FileDigest digest;
  if (!digest.Start(DigestsOfCrcInfo(item.checksums))) return false;
  DecodedAhead& out = item.result;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    out.plain.reserve(item.location.plainSize);
  }
  std::vector<uint8_t> window(kExtractPiece);
  OutputWindow w{window.data(), kExtractPiece};
  auto drain = [&] {
    const uint32_t n = static_cast<uint32_t>(w.next - window.data());
    w = OutputWindow{window.data(), kExtractPiece};
    // Longer than recorded: the file's turn reports it.
    if (n > item.location.plainSize - out.plain.size()) return false;
    if (!digest.Update(window.data(), n)) return false;
    AddStep(item, {0, n}, window.data());
    return true;
  };
  const uint8_t* next = item.encoded.get();
  bool ended = false;
  for (uint32_t got : item.reads) {
    if (ended) break;
    if (closing_ || item.dropped) return false;
    AddStep(item, {got, 0}, nullptr);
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
  // Shorter than recorded, or other bytes than recorded (a damaged patch that still reads, or a
  // reference that has changed): the file's turn finds out again, and reports it.
  if (out.plain.size() != item.location.plainSize || !digest.Finish()) return false;
  const ZtkCrcInfoParam& c = item.checksums;
  return !(c.offset == 0 && c.length == item.location.plainSize && !digest.Matches(c));
}

}  // namespace ksw
