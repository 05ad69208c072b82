#include "finance_lib/market/lookup_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

using market::LookupJob;
using market::LookupPool;

const auto FOREVER = std::chrono::steady_clock::time_point::max();

// Holds the threads that wait on it until it is opened. (std::latch would do, but MinGW's
// library builds it on an atomic wait that can miss its wake-up and hang a test under Wine.)
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(LookupPool, StartsThreadsOnlyAsNeededAndNoMoreThanItsSize) {
  LookupPool pool(2);
  EXPECT_EQ(pool.threads(), 0u);
  Gate release;
  std::vector<std::shared_ptr<LookupJob>> jobs;
  for (int i = 0; i < 5; ++i) {
    jobs.push_back(pool.submit("k" + std::to_string(i), [&] { release.wait(); }));
  }
  EXPECT_EQ(pool.threads(), 2u);
  EXPECT_EQ(pool.pending(), (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4"}));
  release.open();
  for (auto& job : jobs) EXPECT_TRUE(job->wait_until(FOREVER));
  EXPECT_TRUE(pool.pending().empty());

  // Later work reuses the idle threads.
  for (int i = 0; i < 3; ++i) pool.submit("again", [] {})->wait_until(FOREVER);
  EXPECT_EQ(pool.threads(), 2u);
}

TEST(LookupPool, AKeyQueuedOrRunningIsJoinedNotRunAgain) {
  LookupPool pool(4);
  Gate release;
  std::atomic<int> runs{0};
  auto first = pool.submit("VOD.L", [&] {
    ++runs;
    release.wait();
  });
  auto second = pool.submit("VOD.L", [&] { ++runs; });
  EXPECT_EQ(first, second);
  EXPECT_FALSE(first->done());
  release.open();
  EXPECT_TRUE(second->wait_until(FOREVER));
  EXPECT_EQ(runs.load(), 1);
  // Once done, the key may run again.
  pool.submit("VOD.L", [&] { ++runs; })->wait_until(FOREVER);
  EXPECT_EQ(runs.load(), 2);
}

TEST(LookupPool, AWaitEndsAtItsDeadlineWhileTheJobRunsOn) {
  LookupPool pool(1);
  Gate release;
  auto job = pool.submit("slow", [&] { release.wait(); });
  EXPECT_FALSE(job->wait_until(std::chrono::steady_clock::now()));
  EXPECT_EQ(pool.pending(), std::vector<std::string>{"slow"});
  release.open();
  EXPECT_TRUE(job->wait_until(FOREVER));
}

TEST(LookupPool, ATaskThatThrowsCountsAsRun) {
  LookupPool pool(1);
  auto job = pool.submit("bad", [] { throw std::runtime_error("out of memory"); });
  EXPECT_TRUE(job->wait_until(FOREVER));
  EXPECT_TRUE(pool.submit("next", [] {})->wait_until(FOREVER));
}

TEST(LookupPool, EndingDropsQueuedJobsAndWaitsForRunningOnes) {
  Gate assigned;
  std::atomic<bool> ran_queued{false};
  std::shared_ptr<LookupJob> running, queued;
  {
    LookupPool pool(1);
    // The running job ends only once the pool's end has dropped the queued one.
    running = pool.submit("running", [&] {
      assigned.wait();
      queued->wait_until(FOREVER);
    });
    queued = pool.submit("queued", [&] { ran_queued = true; });
    assigned.open();
  }
  EXPECT_TRUE(running->done());
  EXPECT_TRUE(queued->done());
  EXPECT_FALSE(ran_queued.load());
}

}  // namespace
