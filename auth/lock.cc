#include "auth/lock.h"

#include <chrono>

namespace auth {

double system_wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool is_locked(LockState& state) {
  std::lock_guard<std::mutex> guard(state._state_lock);
  if (!state._locked && state.now() - state._last_activity > IDLE_TIMEOUT_SECONDS) {
    state._locked = true;
  }
  return state._locked;
}

void lock(LockState& state) {
  std::lock_guard<std::mutex> guard(state._state_lock);
  state._locked = true;
}

void unlock(LockState& state) {
  std::lock_guard<std::mutex> guard(state._state_lock);
  state._locked = false;
  state._last_activity = state.now();
}

void touch_activity(LockState& state) {
  std::lock_guard<std::mutex> guard(state._state_lock);
  if (!state._locked) state._last_activity = state.now();
}

void unlock_if_no_pin(LockState& state) {
  // The file test is I/O, so it runs before, not under, the state's mutex.
  if (!has_pin(state.pin)) unlock(state);
}

}  // namespace auth
