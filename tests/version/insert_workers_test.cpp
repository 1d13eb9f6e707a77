// The queue of an insertion's workers: the order in which its threads take the jobs, the weight they may
// run ahead of the consumer, and jobs the consumer takes back to do itself.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/version/insert_workers.h"

namespace {

constexpr uint64_t kNoJob = ksw::OrderedJobs::kNoJob;

// One thread, a consumer that waits for every job in order and releases them only at the end: the
// order the jobs ran in.
std::vector<uint32_t> RunOrder(const std::vector<uint64_t>& weights, uint64_t aheadWeight) {
  std::mutex m;
  std::vector<uint32_t> order;
  {
    ksw::OrderedJobs jobs(1, weights, aheadWeight, [&](uint32_t i) {
      std::lock_guard<std::mutex> hold(m);
      order.push_back(i);
    });
    for (uint32_t i = 0; i < weights.size(); ++i) EXPECT_EQ(jobs.Wait(i), weights[i] != kNoJob) << i;
    jobs.Release(uint32_t(weights.size() - 1));
  }
  return order;
}

TEST(InsertWorkers, JobsRunHeaviestFirstWithinTheWeightAhead) {
  struct Case {
    const char* what;
    std::vector<uint64_t> weights;
    uint64_t aheadWeight;
    std::vector<uint32_t> order;
  };
  const Case cases[] = {
      {"room for all: heaviest first, ties in order, no job for 5", {3, 50, 0, 50, 7, kNoJob, 20}, 1000,
       {1, 3, 6, 4, 0, 2}},
      {"the heaviest waits until it is the oldest", {10, 10, 100, 10}, 25, {0, 1, 2, 3}},
      {"a light job passes one that does not fit", {30, 100, 5}, 40, {0, 2, 1}},
      {"the last is the largest", {1, 2, 3, 4, 500}, 1000, {4, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(RunOrder(c.weights, c.aheadWeight), c.order) << c.what;
}

// A job no thread has started is the consumer's once taken: it never runs on a thread; one that runs
// is waited for.
TEST(InsertWorkers, TakeLeavesAnUnstartedJobToTheConsumer) {
  std::mutex m;
  std::condition_variable cv;
  bool started = false, go = false;
  std::vector<uint32_t> ran;
  {
    ksw::OrderedJobs jobs(1, {50, 1, 2}, 1000, [&](uint32_t i) {
      std::unique_lock<std::mutex> lock(m);
      ran.push_back(i);
      if (i != 0) return;
      started = true;
      cv.notify_all();
      cv.wait(lock, [&] { return go; });
    });
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return started; });
    }
    EXPECT_FALSE(jobs.Take(2));
    {
      std::lock_guard<std::mutex> hold(m);
      go = true;
    }
    cv.notify_all();
    EXPECT_TRUE(jobs.Take(0));
    EXPECT_TRUE(jobs.Take(1));
    EXPECT_FALSE(jobs.Take(2));
    jobs.Release(2);
  }
  EXPECT_EQ(ran, (std::vector<uint32_t>{0, 1}));
}

}  // namespace
