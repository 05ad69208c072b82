#include "app/lock_routes.h"

#include <cmath>

#include "auth/native_auth.h"
#include "auth/pin.h"
#include "port/files.h"

namespace app {

namespace {

void send_result(httplib::Response& res, bool ok, const std::string& message) {
  nlohmann::ordered_json body;
  body["ok"] = ok;
  body["message"] = message;
  send_json(res, body);
}

// "Too many wrong PINs. Try again in 4 minutes.": whole seconds under a minute, else whole
// minutes, rounded up so the user never tries a moment too soon.
std::string throttled_message(double wait_seconds) {
  const auto seconds = static_cast<long long>(std::ceil(wait_seconds));
  const long long amount = seconds < 60 ? seconds : (seconds + 59) / 60;
  const char* unit = seconds < 60 ? "second" : "minute";
  return "Too many wrong PINs. Try again in " + std::to_string(amount) + " " + unit +
         (amount == 1 ? "" : "s") + ".";
}

// A PIN whose key is gone can be neither checked nor replaced with the key it had: the user is
// told so, and what to do, instead of a bare server error.
template <class Fn>
auto with_usable_pin_key(Fn&& fn) {
  try {
    return fn();
  } catch (const auth::PinKeyUnusable& e) {
    throw ApiError{409, e.what()};
  }
}

}  // namespace

const std::vector<Field<PinIn>>& PinIn::fields() {
  static const std::vector<Field<PinIn>> f = {{"pin", &PinIn::pin, true}};
  return f;
}

void lock_status(auth::LockState& state, const Call&, httplib::Response& res) {
  // Asked one after another, in the order the members appear.
  nlohmann::ordered_json body;
  body["locked"] = auth::is_locked(state);
  body["native_auth_available"] = auth::native_auth_available();
  body["has_pin"] = auth::has_pin(state.pin());
  send_json(res, body);
}

void lock_now(auth::LockState& state, const Call&, httplib::Response& res) {
  auth::lock(state);
  send_json(res, nlohmann::ordered_json{{"ok", true}});
}

void unlock_native(auth::LockState& state, const Call&, httplib::Response& res) {
  auth::NativeAuthResult result = auth::native_auth(auth::NATIVE_AUTH_REASON);
  if (result.success) auth::unlock(state);
  std::string message = result.message.value_or("");
  if (message.empty()) message = result.success ? "Unlocked" : "Authentication failed.";
  send_result(res, result.success, message);
}

void unlock_pin(auth::LockState& state, const Call& call, httplib::Response& res) {
  PinIn in = read_body<PinIn>(call.req);
  auth::PinAttempt attempt;
  try {
    attempt = with_usable_pin_key([&] { return auth::unlock_with_pin(state, in.pin); });
  } catch (const port::DiskFull&) {
    // The attempt is counted before the PIN is checked: with no room to count it, it is not
    // checked at all, so a full disk never lets guesses through unthrottled.
    send_disk_full(res, UNCOUNTED_PIN_DETAIL);
    return;
  }
  if (attempt.wait_seconds > 0) {
    // Answered at once: a worker that slept out the wait would be one fewer for the window.
    send_error(res, 429, throttled_message(attempt.wait_seconds));
    res.set_header("Retry-After",
                   std::to_string(static_cast<long long>(std::ceil(attempt.wait_seconds))));
    return;
  }
  if (!attempt.unlocked) {
    send_result(res, false, "Incorrect PIN.");
    return;
  }
  send_result(res, true, "Unlocked");
}

void set_pin(auth::LockState& state, const Call& call, httplib::Response& res) {
  PinIn in = read_body<PinIn>(call.req);
  if (auth::is_locked(state)) throw ApiError{403, "Unlock before changing the PIN."};
  auth::LockResult result = with_usable_pin_key([&] { return auth::set_pin(state.pin(), in.pin); });
  // Until now nothing could unlock an idle lock, so the idle time has been running without
  // one: setting the PIN counts as activity, so that the next page load is not locked at once.
  if (result.ok) auth::touch_activity(state);
  send_result(res, result.ok, result.message);
}

void remove_pin(auth::LockState& state, const Call&, httplib::Response& res) {
  if (auth::is_locked(state)) throw ApiError{403, "Unlock before changing the PIN."};
  auth::LockResult result = auth::remove_pin(state.pin());
  send_result(res, result.ok, result.message);
}

}  // namespace app
