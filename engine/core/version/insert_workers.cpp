/*
 * Sizes an insertion's worker pool from settings, the environment, processors and memory, and runs
 * OrderedJobs. In OrderedJobs, threads pull job numbers under one mutex, and each job moves from
 * waiting to running to done, or to taken. The consumer calls Wait, Take or Claim on each number
 * in turn and then Release, which moves the window that bounds what a thread may start. Each
 * change of state notifies changed_, which idle threads and a waiting consumer both watch.
 */
#include "core/version/insert_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/base/checked.h"
#include "core/codec/encoder_cache.h"

namespace ksw {

namespace {

// Zero in either setting means unset, so its reader falls back to its default.
std::atomic<uint32_t> gWorkerLimit{0};
std::atomic<uint64_t> gInputPerWorker{0};
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kDefaultInputPerWorker = 4 * kMiB;

}  // namespace

void SetInsertWorkerLimit(uint32_t workers) { gWorkerLimit = workers; }

void SetInsertInputPerWorker(uint64_t bytes) { gInputPerWorker = bytes; }

uint64_t InsertInputPerWorker() {
  const uint64_t set = gInputPerWorker;
  return set ? set : kDefaultInputPerWorker;
}

uint32_t InsertWorkerLimit() {
  const uint32_t processors = std::max<uint32_t>(plat::ProcessorCount(), 1);
  uint64_t limit = gWorkerLimit;
  // A set limit wins over KSW_WORKERS, and the clamp turns a variable of 0 into 1 and cuts
  // anything above the processors: 16 requested on 8 processors gives 8.
  if (limit == 0 && !plat::EnvironmentNumber("KSW_WORKERS", &limit)) limit = processors;
  return uint32_t(std::clamp<uint64_t>(limit, 1, processors));
}

uint64_t InsertWorkerMemoryBudget() {
  // The encoders of a 32-bit process share its address space with the program, the mapped references
  // and the archive's buffers: whatever the memory, they take at most a quarter of it.
  const uint64_t addressShare = uint64_t(SIZE_MAX) / 4;
  uint64_t mib = 0;
  uint64_t bytes = 0;
  // A MiB count whose byte size overflows 64 bits falls back to the address-space share.
  if (plat::EnvironmentNumber("KSW_WORKER_MEMORY", &mib) && mib > 0)
    return CheckedMul(mib, kMiB, &bytes) ? std::min(bytes, addressShare) : addressShare;
  return std::min(plat::PhysicalMemoryBytes() / 2, addressShare);
}

uint32_t InsertWorkersFor(uint64_t bytesPerWorker) {
  const uint32_t limit = InsertWorkerLimit();
  if (bytesPerWorker == 0) return limit;
  // For example, a 1 GiB budget at 300 MiB per worker fits 3, then cut to the limit; a budget
  // below one worker still gives 1.
  const uint64_t fit = InsertWorkerMemoryBudget() / bytesPerWorker;
  return uint32_t(std::clamp<uint64_t>(fit, 1, limit));
}

OrderedJobs::OrderedJobs(uint32_t workers, uint32_t count, uint32_t ahead, std::function<void(uint32_t)> job)
    : job_(std::move(job)), count_(count), ahead_(std::max<uint32_t>(ahead, 1)), state_(count, kWaiting) {
  StartThreads(workers);
}

OrderedJobs::OrderedJobs(uint32_t workers, std::vector<uint64_t> weights, uint64_t aheadWeight,
                         std::function<void(uint32_t)> job)
    : job_(std::move(job)), count_(uint32_t(weights.size())), state_(weights.size(), kWaiting),
      weights_(std::move(weights)), aheadWeight_(aheadWeight) {
  // Numbers weighted kNoJob start as taken, so no thread runs them. The rest are keyed by kNoJob -
  // weight, which sorts heaviest first and, among equal weights, lower number first.
  for (uint32_t i = 0; i < count_; ++i) {
    if (weights_[i] == kNoJob)
      state_[i] = kTaken;
    else
      queue_.emplace(kNoJob - weights_[i], i);
  }
  StartThreads(workers);
}

void OrderedJobs::StartThreads(uint32_t workers) {
  for (uint32_t t = 0; t < workers; ++t) {
    plat::Thread* thread = plat::ThreadStart(&OrderedJobs::ThreadBody, this);
    // Stops at the first thread that fails to start; with none, Wait, Take and Claim return false.
    if (!thread) break;
    threads_.push_back(thread);
  }
}

OrderedJobs::~OrderedJobs() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Setting stop_ under the lock means a waking thread sees it. A running job is not
    // interrupted, so the join waits for it.
    stop_ = true;
  }
  changed_.notify_all();
  for (plat::Thread* t : threads_) plat::ThreadJoin(t);
}

void OrderedJobs::ThreadBody(void* self) { static_cast<OrderedJobs*>(self)->Work(); }

// The job a free thread takes now, or count_ when none may start. Called with the lock held.
uint32_t OrderedJobs::Pick() {
  while (oldest_ < count_ && state_[oldest_] != kWaiting) ++oldest_;
  if (oldest_ == count_) return count_;
  // In order mode the oldest waiting job starts only within `ahead` of the released ones: with
  // ahead 2 and nothing released, jobs 0 and 1 may run and job 2 waits for Release(0).
  if (weights_.empty()) return oldest_ < released_ + ahead_ ? oldest_ : count_;
  const uint64_t room = aheadWeight_ > inFlight_ ? aheadWeight_ - inFlight_ : 0;
  // The search finds the heaviest waiting weight not above room: with room 10 and weights 12, 8, 3
  // waiting, it picks 8. When none fits, the oldest waiting job is returned instead.
  const auto fits = queue_.lower_bound({kNoJob - room, 0});
  return fits != queue_.end() ? fits->second : oldest_;
}

void OrderedJobs::Unqueue(uint32_t i) {
  if (!weights_.empty()) queue_.erase({kNoJob - weights_[i], i});
}

void OrderedJobs::Work() {
  // The jobs of one thread share their encoder contexts.
  codec::EncoderCacheScope encoderCache;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    uint32_t i = count_;
    // Pick runs inside the predicate, so the choice is remade under the lock on each wakeup; stop_
    // is tested first.
    changed_.wait(lock, [&] { return stop_ || (i = Pick()) != count_; });
    if (stop_) return;
    state_[i] = kRunning;
    Unqueue(i);
    if (!weights_.empty()) inFlight_ += weights_[i];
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
  // kTaken covers jobs the consumer took, jobs Release dropped and kNoJob numbers, all returning
  // false.
  changed_.wait(lock, [&] { return state_[i] == kDone || state_[i] == kTaken || stop_; });
  return state_[i] == kDone;
}

bool OrderedJobs::Take(uint32_t i) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (i >= count_ || threads_.empty()) return false;
  if (state_[i] == kWaiting) {
    state_[i] = kTaken;
    Unqueue(i);
    return false;
  }
  changed_.wait(lock, [&] { return state_[i] == kDone || state_[i] == kTaken || stop_; });
  return state_[i] == kDone;
}

bool OrderedJobs::Claim(uint32_t i) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (i >= count_ || threads_.empty()) return false;
  if (state_[i] == kWaiting) {
    state_[i] = kTaken;
    Unqueue(i);
    return false;
  }
  return state_[i] == kRunning || state_[i] == kDone;
}

void OrderedJobs::Release(uint32_t i) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only weighted queues count inFlight_. Each job from released_ to i returns its weight if a
    // thread started it, and a job still waiting is taken. A number below released_ changes
    // nothing.
    for (uint32_t k = released_; !weights_.empty() && k <= i && k < count_; ++k) {
      if (state_[k] == kWaiting) {
        state_[k] = kTaken;
        Unqueue(k);
      } else if (state_[k] != kTaken) {
        inFlight_ -= weights_[k];
      }
    }
    released_ = std::max(released_, i + 1);
  }
  changed_.notify_all();
}

}  // namespace ksw
