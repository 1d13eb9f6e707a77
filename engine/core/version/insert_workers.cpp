#include "core/version/insert_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/base/checked.h"
#include "core/codec/encoder_cache.h"

namespace ksw {

namespace {

std::atomic<uint32_t> gWorkerLimit{0};
constexpr uint64_t kMiB = 1024 * 1024;

}  // namespace

void SetInsertWorkerLimit(uint32_t workers) { gWorkerLimit = workers; }

uint32_t InsertWorkerLimit() {
  const uint32_t processors = std::max<uint32_t>(plat::ProcessorCount(), 1);
  uint64_t limit = gWorkerLimit;
  if (limit == 0 && !plat::EnvironmentNumber("KSW_WORKERS", &limit)) limit = processors;
  return uint32_t(std::clamp<uint64_t>(limit, 1, processors));
}

uint64_t InsertWorkerMemoryBudget() {
  // The encoders of a 32-bit process share its address space with the program, the mapped references
  // and the archive's buffers: whatever the memory, they take at most a quarter of it.
  const uint64_t addressShare = uint64_t(SIZE_MAX) / 4;
  uint64_t mib = 0;
  uint64_t bytes = 0;
  if (plat::EnvironmentNumber("KSW_WORKER_MEMORY", &mib) && mib > 0)
    return CheckedMul(mib, kMiB, &bytes) ? std::min(bytes, addressShare) : addressShare;
  return std::min(plat::PhysicalMemoryBytes() / 2, addressShare);
}

uint32_t InsertWorkersFor(uint64_t bytesPerWorker) {
  const uint32_t limit = InsertWorkerLimit();
  if (bytesPerWorker == 0) return limit;
  const uint64_t fit = InsertWorkerMemoryBudget() / bytesPerWorker;
  return uint32_t(std::clamp<uint64_t>(fit, 1, limit));
}

OrderedJobs::OrderedJobs(uint32_t workers, uint32_t count, uint32_t ahead, std::function<void(uint32_t)> job)
    : job_(std::move(job)), count_(count), ahead_(std::max<uint32_t>(ahead, 1)), state_(count, kWaiting) {
  for (uint32_t t = 0; t < workers; ++t) {
    plat::Thread* thread = plat::ThreadStart(&OrderedJobs::ThreadBody, this);
    if (!thread) break;
    threads_.push_back(thread);
  }
}

OrderedJobs::~OrderedJobs() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (plat::Thread* t : threads_) plat::ThreadJoin(t);
}

void OrderedJobs::ThreadBody(void* self) { static_cast<OrderedJobs*>(self)->Work(); }

void OrderedJobs::Work() {
  // The jobs of one thread share their encoder contexts.
  codec::EncoderCacheScope encoderCache;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || (next_ < count_ && next_ < released_ + ahead_); });
    if (stop_) return;
    const uint32_t i = next_++;
    state_[i] = kRunning;
    lock.unlock();
    job_(i);
    lock.lock();
    state_[i] = kDone;
    changed_.notify_all();
  }
}

bool OrderedJobs::Wait(uint32_t i) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (i >= count_ || threads_.empty()) return false;
  changed_.wait(lock, [&] { return state_[i] == kDone || stop_; });
  return state_[i] == kDone;
}

void OrderedJobs::Release(uint32_t i) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = std::max(released_, i + 1);
  }
  changed_.notify_all();
}


}  // namespace ksw
