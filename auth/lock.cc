#include "auth/lock.h"

#include <chrono>
#include <limits>
#include <utility>

#include "auth/lock_internal.h"
#include "auth/native_auth.h"

namespace auth {

double system_wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

LockState::LockState(PinFiles pin, WallClock now, UnlockPossible can_unlock)
    : pin_(std::move(pin)), now_(std::move(now)), can_unlock_(std::move(can_unlock)) {}

namespace {

bool something_could_unlock(const LockState& state, const UnlockPossible& can_unlock) {
  if (can_unlock) return can_unlock();
  return has_pin(state.pin()) || native_auth_available();
}

}  // namespace

bool is_locked(LockState& state) {
  {
    port::MutexLock guard(state._state_lock);
    if (state._locked || state.now_() - state._last_activity <= IDLE_TIMEOUT_SECONDS) {
      return state._locked;
    }
  }
  // The idle lock is due. Whether anything could open it again takes a look at the disk (and
  // the system), which is done outside the mutex; the rule is then applied afresh under it.
  const bool can_unlock = something_could_unlock(state, state.can_unlock_);
  port::MutexLock guard(state._state_lock);
  if (can_unlock && !state._locked && state.now_() - state._last_activity > IDLE_TIMEOUT_SECONDS) {
    state._locked = true;
  }
  return state._locked;
}

void lock(LockState& state) {
  port::MutexLock guard(state._state_lock);
  state._locked = true;
}

void unlock(LockState& state) {
  port::MutexLock guard(state._state_lock);
  state._locked = false;
  state._last_activity = state.now_();
}

void touch_activity(LockState& state) {
  port::MutexLock guard(state._state_lock);
  if (!state._locked) state._last_activity = state.now_();
}

PinAttempt unlock_with_pin(LockState& state, const std::optional<std::string>& pin) {
  port::MutexLock attempts(state.pin_attempts_);
  // A PIN that cannot be checked is no wrong PIN: nothing is counted.
  check_pin_key(state.pin_);
  const double now = state.now_();
  PinFailures failures = read_pin_failures(state.pin_);
  if (failures.last > now) {
    // The clock was set back: the wait runs from now, instead of until the clock catches up.
    failures.last = now;
    write_pin_failures(state.pin_, failures);
  }
  const double ready = failures.last + pin_delay_seconds(failures.count);
  if (now < ready) return PinAttempt{false, ready - now};
  const int next =
      failures.count == std::numeric_limits<int>::max() ? failures.count : failures.count + 1;
  write_pin_failures(state.pin_, PinFailures{next, now});
  if (!verify_pin(state.pin_, pin)) return PinAttempt{false, 0.0};
  clear_pin_failures(state.pin_);
  unlock(state);
  return PinAttempt{true, 0.0};
}

void unlock_if_no_pin(LockState& state) {
  // The file test is I/O, so it runs before, not under, the state's mutex.
  if (!has_pin(state.pin())) unlock(state);
}

namespace detail {

double LockStateAccess::last_activity(LockState& state) {
  port::MutexLock guard(state._state_lock);
  return state._last_activity;
}

}  // namespace detail

}  // namespace auth
