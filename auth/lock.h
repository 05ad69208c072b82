// The lock state: one per process, starting locked, that locks again by itself after a
// stretch without activity. There is no timer: the idle rule is applied whenever the state is
// asked. The four state functions each hold the state's mutex for a few statements, do no I/O
// and take no other lock, so they are safe to call from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "auth/pin.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

namespace auth {

// Seconds since the Unix epoch, with fractions. Passed in so tests can move time.
using WallClock = std::function<double()>;

// The system's wall clock.
double system_wall_clock();

// Idle time after which the state locks itself; exactly this long does not lock, longer does.
inline constexpr double IDLE_TIMEOUT_SECONDS = 300.0;

// Whether anything could unlock the state again once it locks: a PIN set, or the system's
// device-owner prompt. Asked only when the idle lock is due.
using UnlockPossible = std::function<bool()>;

// The outcome of a PIN attempt.
struct PinAttempt {
  bool unlocked = false;
  double wait_seconds = 0.0;  // more than 0: refused unchecked; the time left before a try
};

namespace detail {
struct LockStateAccess;  // lock_internal.h
}  // namespace detail

// Whether the data is hidden, and since when nothing has happened. Read and changed only
// through the functions below, each under `_state_lock`; where the PIN record lives and the
// clock are fixed at construction and safe to read from any thread.
class LockState {
 public:
  // Locked, with no activity yet. `pin` says where the PIN record lives and how it is signed.
  // Without `can_unlock`, a PIN record at `pin` or an available native prompt can unlock.
  explicit LockState(PinFiles pin = {}, WallClock now = system_wall_clock,
                     UnlockPossible can_unlock = {});
  LockState(const LockState&) = delete;
  LockState& operator=(const LockState&) = delete;

  const PinFiles& pin() const { return pin_; }

 private:
  friend bool is_locked(LockState& state);
  friend void lock(LockState& state);
  friend void unlock(LockState& state);
  friend void touch_activity(LockState& state);
  friend PinAttempt unlock_with_pin(LockState& state, const std::optional<std::string>& pin);
  friend struct detail::LockStateAccess;

  const PinFiles pin_;
  const WallClock now_;
  const UnlockPossible can_unlock_;
  port::Mutex _state_lock;  // held only inside the four state functions, never across I/O
  bool _locked KORVEL_GUARDED_BY(_state_lock) = true;
  // The last unlock, or the last request let through while unlocked.
  double _last_activity KORVEL_GUARDED_BY(_state_lock) = 0.0;
  // One PIN attempt at a time, from reading the count of wrong PINs to writing it, so that
  // attempts sent together cannot all pass through the same opening. May be held across file
  // I/O; taken before `_state_lock`, never while holding it.
  port::Mutex pin_attempts_;
};

// Applies the idle rule (locks when unlocked and idle for more than IDLE_TIMEOUT_SECONDS, as
// long as something could unlock it again), then gives whether the state is locked. An idle
// lock that nothing could open would hide the data until the next start: it does not engage,
// and engages at the first call after a PIN is set. A lock asked for with `lock` always holds.
bool is_locked(LockState& state);

// Locks at once; the last activity is kept.
void lock(LockState& state);

// Unlocks and counts now as activity.
void unlock(LockState& state);

// Counts now as activity, but only while unlocked: a lock that lands first wins.
void touch_activity(LockState& state);

// Tries `pin` against the record, throttled by the wrong PINs kept on disk: an attempt before
// `pin_delay_seconds` have passed since the last wrong one is refused at once, unchecked and
// uncounted. Otherwise the attempt is counted first (so nothing is checked when the count
// cannot be written), and a right PIN then clears the count and unlocks. Never sleeps. Throws
// std::runtime_error when the count cannot be written or the record is damaged, and
// PinKeyUnusable, before counting, when the record's generated key is missing or damaged.
PinAttempt unlock_with_pin(LockState& state, const std::optional<std::string>& pin);

// The start-up rule: an installation without a PIN starts unlocked, one with a PIN stays
// locked. Runs once the server is up and before anything is shown.
void unlock_if_no_pin(LockState& state);

}  // namespace auth
