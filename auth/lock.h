// The lock state: one per process, starting locked, that locks again by itself after a
// stretch without activity. There is no timer: the idle rule is applied whenever the state is
// asked. The four state functions each hold the state's mutex for a few statements, do no I/O
// and take no other lock, so they are safe to call from any thread.
#pragma once

#include <functional>
#include <mutex>

#include "auth/pin.h"

namespace auth {

// Seconds since the Unix epoch, with fractions. Passed in so tests can move time.
using WallClock = std::function<double()>;

// The system's wall clock.
double system_wall_clock();

// Idle time after which the state locks itself; exactly this long does not lock, longer does.
inline constexpr double IDLE_TIMEOUT_SECONDS = 300.0;

struct LockState {
  bool _locked = true;          // whether the data is hidden
  double _last_activity = 0.0;  // the last unlock, or the last request let through while unlocked
  std::mutex _state_lock;       // guards the two fields above
  WallClock now = system_wall_clock;
  PinFiles pin;  // where the PIN record lives and how it is signed
};

// Applies the idle rule (locks when unlocked and idle for more than IDLE_TIMEOUT_SECONDS),
// then gives whether the state is locked.
bool is_locked(LockState& state);

// Locks at once; the last activity is kept.
void lock(LockState& state);

// Unlocks and counts now as activity.
void unlock(LockState& state);

// Counts now as activity, but only while unlocked: a lock that lands first wins.
void touch_activity(LockState& state);

// The start-up rule: an installation without a PIN starts unlocked, one with a PIN stays
// locked. Runs once the server is up and before anything is shown.
void unlock_if_no_pin(LockState& state);

}  // namespace auth
