#include "auth/lock.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth/lock_internal.h"
#include "auth/native_auth.h"
#include "tests/support/temp_dir.h"

namespace {

// A lock state whose clock the test sets by hand, with something (a native prompt, say) that
// could unlock it.
struct Clocked {
  double now = 1'700'000'000.0;
  bool can_unlock = true;
  auth::LockState state{auth::PinFiles{}, [this] { return now; }, [this] { return can_unlock; }};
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

TEST(LockState, IdleLockWaitsForSomethingThatCouldUnlock) {
  Clocked c;
  c.can_unlock = false;
  auth::unlock(c.state);
  c.now += 1000;
  EXPECT_FALSE(auth::is_locked(c.state));  // nothing could open it again
  c.can_unlock = true;                     // a PIN is set, say
  EXPECT_TRUE(auth::is_locked(c.state));   // the idle lock is long due

  // A lock the user asks for holds either way.
  c.can_unlock = false;
  auth::unlock(c.state);
  auth::lock(c.state);
  EXPECT_TRUE(auth::is_locked(c.state));
  c.now += 1000;
  EXPECT_TRUE(auth::is_locked(c.state));
}

TEST(LockState, IdleLockByDefaultNeedsAPinRecordWhereNoPromptExists) {
  if (auth::native_auth_available()) GTEST_SKIP() << "this system has a device-owner prompt";
  test_support::TempDir dir;
  auth::PinFiles files = auth::pin_files(dir.path, std::string("key-for-the-idle-lock-test"));
  double now = 1'700'000'000.0;
  auth::LockState state(files, [&now] { return now; });
  auth::unlock(state);
  now += 301;
  EXPECT_FALSE(auth::is_locked(state));
  ASSERT_TRUE(auth::set_pin(files, "1357").ok);
  EXPECT_TRUE(auth::is_locked(state));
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

// A data directory with the PIN "2468" set, and a clock the test sets by hand.
struct WithPin {
  WithPin() { auth::set_pin(files, "2468"); }
  test_support::TempDir dir;
  auth::PinFiles files = auth::pin_files(dir.path, std::string("key-for-the-lock-state-tests"));
  double now = 1'700'000'000.0;
  auth::WallClock clock = [this] { return now; };
};

// "unlocked", "wrong", or "wait <seconds>".
std::string attempt(auth::LockState& state, const char* pin) {
  auth::PinAttempt a = auth::unlock_with_pin(state, std::string(pin));
  if (a.wait_seconds > 0) return "wait " + std::to_string(a.wait_seconds);
  return a.unlocked ? "unlocked" : "wrong";
}

TEST(PinThrottle, WrongPinsPastTheFreeOnesWaitLongerEachTime) {
  WithPin w;
  auth::LockState state(w.files, w.clock);
  for (int i = 0; i < auth::FREE_PIN_ATTEMPTS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(attempt(state, "0000"), "wrong");
  }
  struct Row {
    const char* name;
    double advance;  // seconds before the attempt
    const char* pin;
    std::string outcome;
  } rows[] = {
      {"at once after the tenth", 0, "0000", "wait 5.000000"},
      {"the right PIN waits too", 0, "2468", "wait 5.000000"},
      {"time left shrinks", 3, "0000", "wait 2.000000"},
      {"a refused attempt does not restart the wait", 1.5, "0000", "wait 0.500000"},
      {"once the wait is over: checked", 0.5, "0000", "wrong"},
      {"twice as long", 9.5, "0000", "wait 0.500000"},
      {"after ten seconds", 0.5, "0000", "wrong"},
      {"then twenty", 20, "0000", "wrong"},
      {"then forty", 39, "0000", "wait 1.000000"},
      {"the right PIN once its turn comes", 1, "2468", "unlocked"},
      {"a right PIN clears the count", 0, "0000", "wrong"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    w.now += row.advance;
    EXPECT_EQ(attempt(state, row.pin), row.outcome);
  }
  EXPECT_FALSE(auth::is_locked(state));
  EXPECT_EQ(auth::read_pin_failures(w.files).count, 1);
}

TEST(PinThrottle, DelayDoublesUpToFifteenMinutes) {
  struct Row {
    int count;
    double delay;
  } rows[] = {{0, 0},     {9, 0},       {10, 5},
              {11, 10},   {17, 640},    {18, 900},
              {100, 900}, {10000, 900}, {std::numeric_limits<int>::max(), 900}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    EXPECT_EQ(auth::pin_delay_seconds(row.count), row.delay);
  }
  // 10,000 guesses, one after another as fast as allowed, take longer than a day.
  double total = 0;
  for (int count = 0; count < 10000; ++count) total += auth::pin_delay_seconds(count);
  EXPECT_GT(total, 86400.0);
}

TEST(PinThrottle, ARestartKeepsTheCount) {
  WithPin w;
  {
    auth::LockState before(w.files, w.clock);
    for (int i = 0; i <= auth::FREE_PIN_ATTEMPTS + 3; ++i) {
      (void)attempt(before, "0000");
      w.now += 1000;
    }
  }
  // Fourteen wrong PINs; 20 s after the last, the next one has 60 s of its 80 s still to wait.
  struct stat st {};
  ASSERT_EQ(::stat(w.files.failures_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  w.now -= 1000 - 20;
  auth::LockState after(w.files, w.clock);
  EXPECT_EQ(attempt(after, "2468"), "wait 60.000000");
  EXPECT_TRUE(auth::is_locked(after));
  w.now += 60;
  EXPECT_EQ(attempt(after, "2468"), "unlocked");
  EXPECT_FALSE(std::filesystem::exists(w.files.failures_file));
}

TEST(PinThrottle, DamagedCountAndClockSetBack) {
  struct Row {
    const char* name;
    const char* record;
    double wait_after_a_wrong_pin;
  } rows[] = {
      {"not JSON", "{", 900},
      {"negative count", R"({"count": -1, "last": 0})", 900},
      {"count missing", R"({"last": 0})", 900},
      {"count as text", R"({"count": "3", "last": 0})", 900},
      {"well formed", R"({"count": 2, "last": 0})", 0},
      {"ten so far", R"({"count": 10, "last": 0})", 10},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WithPin w;
    std::ofstream(w.files.failures_file) << row.record;
    auth::LockState state(w.files, w.clock);
    // The recorded time is long past, so one attempt goes through; it is wrong, and then the
    // count decides the wait: a damaged record never hands out free attempts.
    EXPECT_EQ(attempt(state, "0000"), "wrong");
    std::string wait = row.wait_after_a_wrong_pin > 0
                           ? "wait " + std::to_string(row.wait_after_a_wrong_pin)
                           : "wrong";
    EXPECT_EQ(attempt(state, "0000"), wait);
  }
  // A failure recorded in the future (the clock was set back) makes the wait run from now.
  WithPin w;
  std::ofstream(w.files.failures_file)
      << R"({"count": 12, "last": )" << std::to_string(w.now + 86400) << "}";
  auth::LockState state(w.files, w.clock);
  EXPECT_EQ(attempt(state, "2468"), "wait 20.000000");
  w.now += 20;
  EXPECT_EQ(attempt(state, "2468"), "unlocked");
}

TEST(PinThrottle, AttemptsSentTogetherPassOneAtATime) {
  WithPin w;
  auth::LockState state(w.files, w.clock);
  for (int i = 0; i < auth::FREE_PIN_ATTEMPTS; ++i) (void)attempt(state, "0000");
  w.now += 5;
  // Eight at the same moment: one is checked, the others find its failure and wait.
  std::vector<std::string> outcomes(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    threads.emplace_back([&, i] { outcomes[i] = attempt(state, "0000"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "wrong"), 1);
  EXPECT_EQ(auth::read_pin_failures(w.files).count, auth::FREE_PIN_ATTEMPTS + 1);
}

}  // namespace
