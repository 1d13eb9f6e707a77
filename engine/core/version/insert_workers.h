// Workers of an insertion: how many an insertion may use, and a queue that runs numbered jobs on them
// in order, a bounded number ahead of the thread that takes their results one after the other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/platform/platform.h"

namespace ksw {

// The most workers an insertion uses: the limit set here, else the environment variable KSW_WORKERS,
// else the number of processors; never more than the processors. 1 means everything is done on the
// caller's thread, one file after the other. 0 returns to the environment's setting.
void SetInsertWorkerLimit(uint32_t workers);
uint32_t InsertWorkerLimit();
// Bytes that the workers of one insertion may take together (their encoders and the encoded files that
// wait for their turn): KSW_WORKER_MEMORY (MiB), else half the physical memory; never more than a
// quarter of the address space (a 32-bit process: 1 GiB).
uint64_t InsertWorkerMemoryBudget();
// The workers that fit: at most the limit, and as many as the budget holds at `bytesPerWorker` each (at
// least one).
uint32_t InsertWorkersFor(uint64_t bytesPerWorker);
// Input that keeps one more worker busy long enough to repay its start (the first touch of its
// encoder's tables): an insertion uses one worker for each such share of its work, each file counted at
// least at kInsertFileWork for what starting its stream costs. 0 returns to the default (4 MiB); tests
// set less to run their small trees on several workers.
constexpr uint64_t kInsertFileWork = 32 * 1024;
void SetInsertInputPerWorker(uint64_t bytes);
uint64_t InsertInputPerWorker();

// Runs job(i) for i = 0 .. count-1 on `workers` threads while one consumer takes their results in order
// (Wait or Take job i, then Release it). Every thread is joined before the queue is destroyed; a queue
// being destroyed starts no further job.
class OrderedJobs {
 public:
  // A weight that means "no job for this number": it never runs, Wait and Take return false at once.
  static constexpr uint64_t kNoJob = UINT64_MAX;

  // Jobs taken in increasing order, never more than `ahead` past the oldest one not released.
  OrderedJobs(uint32_t workers, uint32_t count, uint32_t ahead, std::function<void(uint32_t)> job);
  // Jobs taken heaviest first (the lower number first among equal weights), so that a heavy job late in
  // the order does not run alone at the end: a free thread takes the heaviest waiting job that fits
  // beside the jobs started and not yet released, their weights summed within `aheadWeight`, and the
  // oldest waiting job when none fits.
  OrderedJobs(uint32_t workers, std::vector<uint64_t> weights, uint64_t aheadWeight,
              std::function<void(uint32_t)> job);
  ~OrderedJobs();
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  // Waits until job i has run. False when it never will (no thread could start, it is out of range or
  // was taken).
  bool Wait(uint32_t i);
  // As Wait, except that a job no thread has started yet is taken off the queue and left to the
  // consumer, who then does the work itself: false.
  bool Take(uint32_t i);
  // As Take, except that a job a thread has started is not waited for: true when a thread runs or ran
  // job i (the consumer follows its outcome by its own means), false when the consumer is to do it.
  bool Claim(uint32_t i);
  // The consumer is done with every job up to i. Among jobs taken heaviest first, those up to i that no
  // thread started never run.
  void Release(uint32_t i);
  // Whether any thread runs the jobs (without one, no job ever runs).
  bool HasThreads() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return !threads_.empty();
  }

 private:
  static void ThreadBody(void* self);
  void StartThreads(uint32_t workers);
  void Work();
  uint32_t Pick();
  void Unqueue(uint32_t i);

  enum : uint8_t { kWaiting, kRunning, kDone, kTaken };
  std::function<void(uint32_t)> job_;
  uint32_t count_;
  uint32_t ahead_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> state_;
  uint32_t oldest_ = 0;    // no job below this one is waiting
  uint32_t released_ = 0;  // jobs below this one are released
  bool stop_ = false;
  // Heaviest first: the waiting jobs by (kNoJob - weight, number), and the weight of the jobs started
  // and not released.
  std::vector<uint64_t> weights_;
  std::set<std::pair<uint64_t, uint32_t>> queue_;
  uint64_t aheadWeight_ = 0;
  uint64_t inFlight_ = 0;
  std::vector<plat::Thread*> threads_;
};

}  // namespace ksw
