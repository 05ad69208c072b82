#include "finance_lib/market/lookup_pool.h"

#include <system_error>
#include <utility>

namespace market {

bool LookupJob::wait_until(std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  // Where the C library cannot wait on the steady clock (MinGW), the C++ library waits on the
  // system clock, adding the distance to the deadline to its now: for a far deadline
  // (time_point::max()) that overflows into the past and the wait turns into a spin, which
  // under Wine held up the very job it waited for. So a far deadline is waited a day at a time.
  constexpr auto most_at_once = std::chrono::hours(24);
  port::MutexLock lock(mu_);
  while (!done_) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    cv_.wait_until(mu_, deadline - now > most_at_once ? now + most_at_once : deadline);
  }
  return true;
}

bool LookupJob::done() {
  port::MutexLock lock(mu_);
  return done_;
}

void LookupJob::finish() {
  {
    port::MutexLock lock(mu_);
    done_ = true;
  }
  cv_.notify_all();
}

LookupPool::LookupPool(std::size_t max_threads)
    : max_threads_(max_threads == 0 ? 1 : max_threads) {}

LookupPool::~LookupPool() {
  std::deque<Entry> dropped;
  std::vector<std::thread> threads;
  {
    port::MutexLock lock(mu_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& e : dropped) e.job->finish();
  for (auto& t : threads) t.join();
}

std::shared_ptr<LookupJob> LookupPool::submit(const std::string& key, std::function<void()> task) {
  std::shared_ptr<LookupJob> job;
  {
    port::MutexLock lock(mu_);
    if (auto it = by_key_.find(key); it != by_key_.end()) return it->second;
    job = std::make_shared<LookupJob>();
    if (stopping_) {
      job->finish();
      return job;
    }
    queue_.push_back(Entry{key, std::move(task), job});
    by_key_.emplace(key, job);
    // A thread is started only when none is idle to take the job.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // Fewer threads only make lookups wait longer; the first one must exist, though.
        if (threads_.empty()) {
          queue_.pop_back();
          by_key_.erase(key);
          job->finish();
          return job;
        }
      }
    }
  }
  wake_.notify_one();
  return job;
}

void LookupPool::work() {
  for (;;) {
    Entry entry;
    {
      port::MutexLock lock(mu_);
      ++idle_;
      while (!stopping_ && queue_.empty()) wake_.wait(mu_);
      --idle_;
      if (stopping_) return;
      entry = std::move(queue_.front());
      queue_.pop_front();
    }
    // Lookups report failure as null; anything else (out of memory) leaves a cache cold, and
    // the valuation makes that lookup again.
    try {
      entry.task();
    } catch (...) {
    }
    entry.task = nullptr;  // what the task holds goes before its waiters resume
    {
      port::MutexLock lock(mu_);
      by_key_.erase(entry.key);
    }
    entry.job->finish();
  }
}

std::vector<std::string> LookupPool::pending() {
  port::MutexLock lock(mu_);
  std::vector<std::string> out;
  out.reserve(by_key_.size());
  for (const auto& [key, job] : by_key_) out.push_back(key);
  return out;
}

std::size_t LookupPool::threads() {
  port::MutexLock lock(mu_);
  return threads_.size();
}

}  // namespace market
