// What tests of the lock state may read beyond its interface. Not for production code.
#pragma once

#include "auth/lock.h"

namespace auth::detail {

struct LockStateAccess {
  // The last activity, read under the state's mutex.
  static double last_activity(LockState& state);
};

inline double last_activity(LockState& state) { return LockStateAccess::last_activity(state); }

}  // namespace auth::detail
