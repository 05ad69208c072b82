// The worker threads that make market-data lookups ahead of a valuation. One pool per
// `MarketData`, shared by every request: threads start when work first finds none idle, up to
// a fixed number, and stay for the pool's life, so a busy dashboard reuses the same threads
// (and their allocator arenas) instead of starting new ones per load. Jobs carry a key; a job
// submitted while another with the same key is queued or running joins it, so a lookup that
// outlives one load's wait is not started again by the next load.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "port/mutex.h"
#include "port/thread_annotations.h"

namespace market {

// One queued or running job; its owner waits on it for as long as it likes.
class LookupJob {
 public:
  // True once the job has run (or been dropped by the pool's end); waits until `deadline`.
  bool wait_until(std::chrono::steady_clock::time_point deadline) KORVEL_EXCLUDES(mu_);
  bool done() KORVEL_EXCLUDES(mu_);

 private:
  friend class LookupPool;
  void finish() KORVEL_EXCLUDES(mu_);

  port::Mutex mu_;
  std::condition_variable_any cv_;
  bool done_ KORVEL_GUARDED_BY(mu_) = false;
};

class LookupPool {
 public:
  explicit LookupPool(std::size_t max_threads);
  // Drops the jobs still queued (their waiters see them done) and waits for the running ones.
  ~LookupPool();
  LookupPool(const LookupPool&) = delete;
  LookupPool& operator=(const LookupPool&) = delete;

  // Queues `task` under `key`, or returns the job already queued or running under it. A task
  // that throws counts as run.
  std::shared_ptr<LookupJob> submit(const std::string& key, std::function<void()> task)
      KORVEL_EXCLUDES(mu_);

  // Keys of the jobs queued or running, in order.
  std::vector<std::string> pending() KORVEL_EXCLUDES(mu_);
  // Threads started so far (never more than `max_threads`).
  std::size_t threads() KORVEL_EXCLUDES(mu_);

 private:
  struct Entry {
    std::string key;
    std::function<void()> task;
    std::shared_ptr<LookupJob> job;
  };
  void work() KORVEL_EXCLUDES(mu_);

  const std::size_t max_threads_;
  port::Mutex mu_;
  std::condition_variable_any wake_;
  std::deque<Entry> queue_ KORVEL_GUARDED_BY(mu_);
  std::map<std::string, std::shared_ptr<LookupJob>> by_key_ KORVEL_GUARDED_BY(mu_);
  std::size_t idle_ KORVEL_GUARDED_BY(mu_) = 0;
  bool stopping_ KORVEL_GUARDED_BY(mu_) = false;
  std::vector<std::thread> threads_ KORVEL_GUARDED_BY(mu_);
};

}  // namespace market
