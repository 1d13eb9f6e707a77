// Workers of an insertion: how many an insertion may use, and a queue that runs numbered jobs on them
// in order, a bounded number ahead of the thread that takes their results one after the other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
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

// Runs job(i) for i = 0 .. count-1 on `workers` threads, taking the jobs in increasing order and never
// more than `ahead` past the oldest one the consumer has not released. Every thread is joined before
// the queue is destroyed; a queue being destroyed starts no further job.
class OrderedJobs {
 public:
  OrderedJobs(uint32_t workers, uint32_t count, uint32_t ahead, std::function<void(uint32_t)> job);
  ~OrderedJobs();
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  // Waits until job i has run. False when it never will (no thread could start, or it is out of range).
  bool Wait(uint32_t i);
  // The consumer is done with every job up to i.
  void Release(uint32_t i);

 private:
  static void ThreadBody(void* self);
  void Work();

  enum : uint8_t { kWaiting, kRunning, kDone };
  std::function<void(uint32_t)> job_;
  uint32_t count_;
  uint32_t ahead_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> state_;
  uint32_t next_ = 0;      // the next job to hand out
  uint32_t released_ = 0;  // jobs below this one are released
  bool stop_ = false;
  std::vector<plat::Thread*> threads_;
};

}  // namespace ksw
