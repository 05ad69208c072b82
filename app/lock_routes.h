// The lock screen's endpoints, all under /api/lock so the request gate always lets them through:
// the status, locking at once, unlocking with the device-owner prompt or the PIN, and setting
// the PIN. Expected refusals (a wrong PIN, a failed prompt) are answers with "ok" false and
// status 200, not error statuses. Each acts on the process's one lock state, `state`.
#pragma once

#include <string>
#include <vector>

#include "app/body.h"
#include "app/http.h"
#include "auth/lock.h"

namespace app {

inline constexpr const char* UNCOUNTED_PIN_DETAIL =
    "The disk is full, so Korvel could not count this PIN attempt and did not check it. Free "
    "some space and try again.";

// The body of unlock-pin and set-pin: the PIN as typed; other members are ignored.
struct PinIn {
  std::string pin;
  static const std::vector<Field<PinIn>>& fields();
};

// GET /api/lock/status: {"locked", "native_auth_available", "has_pin"}, asked in that order
// (so the idle lock may engage here). Never counts as activity.
void lock_status(auth::LockState& state, const Call&, httplib::Response& res);

// POST /api/lock/lock: locks at once; {"ok": true}.
void lock_now(auth::LockState& state, const Call& call, httplib::Response& res);

// POST /api/lock/unlock-native: shows the device-owner prompt and unlocks on success;
// {"ok", "message"} with the system's reason, else "Unlocked" / "Authentication failed.".
void unlock_native(auth::LockState& state, const Call& call, httplib::Response& res);

// POST /api/lock/unlock-pin: unlocks when the PIN matches; otherwise {"ok": false, "message":
// "Incorrect PIN."} and the wrong PIN is counted. Past the wrong PINs answered freely, an
// attempt made before its wait is over gets 429 with the time left, unchecked. A PIN whose key
// file is missing or damaged gets 409 with what to do, uncounted. When the disk is too full to
// count the attempt, it gets 507 UNCOUNTED_PIN_DETAIL (kind "disk_full"), unchecked.
void unlock_pin(auth::LockState& state, const Call& call, httplib::Response& res);

// POST /api/lock/set-pin: 403 while locked; otherwise sets the PIN and answers {"ok",
// "message"}, also when the PIN is refused as too short, and counts as activity once set. A
// damaged key file gets 409 with what to do.
void set_pin(auth::LockState& state, const Call& call, httplib::Response& res);

// POST /api/lock/remove-pin: 403 while locked; otherwise removes the PIN and answers {"ok",
// "message"}: (true, "PIN removed.") or (false, "No PIN is set.").
void remove_pin(auth::LockState& state, const Call& call, httplib::Response& res);

}  // namespace app
