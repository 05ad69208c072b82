#include "auth/lock.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth/lock_internal.h"

namespace {

// A lock state whose clock the test sets by hand.
struct Clocked {
  double now = 1'700'000'000.0;
  auth::LockState state{auth::PinFiles{}, [this] { return now; }};
};

TEST(LockState, StartsLockedAndStaysLockedUntilUnlocked) {
  Clocked c;
  EXPECT_TRUE(auth::is_locked(c.state));
  auth::touch_activity(c.state);  // activity never unlocks
  EXPECT_TRUE(auth::is_locked(c.state));
  EXPECT_EQ(auth::detail::last_activity(c.state), 0.0);
  auth::unlock(c.state);
  EXPECT_FALSE(auth::is_locked(c.state));
  EXPECT_EQ(auth::detail::last_activity(c.state), c.now);
}

TEST(LockState, IdleRuleIsStrictlyMoreThanTheTimeout) {
  struct Row {
    const char* name;
    double idle;
    bool locked;
  } rows[] = {{"just unlocked", 0.0, false},
              {"299 s", 299.0, false},
              {"exactly 300 s", 300.0, false},
              {"a hair over 300 s", 300.001, true},
              {"301 s", 301.0, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Clocked c;
    auth::unlock(c.state);
    c.now += row.idle;
    EXPECT_EQ(auth::is_locked(c.state), row.locked);
  }
}

TEST(LockState, ActivityRestartsTheIdleTimeOnlyWhileUnlocked) {
  Clocked c;
  auth::unlock(c.state);
  c.now += 299;
  auth::touch_activity(c.state);
  c.now += 299;
  EXPECT_FALSE(auth::is_locked(c.state));  // 598 s since unlock, 299 s since the last activity
  c.now += 2;
  EXPECT_TRUE(auth::is_locked(c.state));

  // Once locked by idleness, touching neither unlocks nor moves the last activity.
  double last = auth::detail::last_activity(c.state);
  auth::touch_activity(c.state);
  EXPECT_EQ(auth::detail::last_activity(c.state), last);
  c.now = last;  // even with the clock back where activity was, it stays locked
  EXPECT_TRUE(auth::is_locked(c.state));
}

TEST(LockState, LockKeepsTheLastActivityAndUnlockRestartsIt) {
  Clocked c;
  auth::unlock(c.state);
  double unlocked_at = c.now;
  c.now += 10;
  auth::lock(c.state);
  EXPECT_TRUE(auth::is_locked(c.state));
  EXPECT_EQ(auth::detail::last_activity(c.state), unlocked_at);
  c.now += 1000;
  auth::unlock(c.state);  // unlocking after a long lock starts a fresh idle period
  EXPECT_FALSE(auth::is_locked(c.state));
  c.now += 300;
  EXPECT_FALSE(auth::is_locked(c.state));
}

TEST(LockState, ConcurrentCallsAreSafe) {
  auth::LockState state;  // the real wall clock
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&state, t] {
      for (int i = 0; i < 2000; ++i) {
        switch ((i + t) % 4) {
          case 0:
            auth::unlock(state);
            break;
          case 1:
            auth::touch_activity(state);
            break;
          case 2:
            auth::lock(state);
            break;
          default:
            (void)auth::is_locked(state);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  auth::unlock(state);
  EXPECT_FALSE(auth::is_locked(state));
}

}  // namespace
