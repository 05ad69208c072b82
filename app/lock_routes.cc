#include "app/lock_routes.h"

#include "auth/native_auth.h"
#include "auth/pin.h"

namespace app {

namespace {

void send_result(httplib::Response& res, bool ok, const std::string& message) {
  nlohmann::ordered_json body;
  body["ok"] = ok;
  body["message"] = message;
  send_json(res, body);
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
  if (!auth::verify_pin(state.pin(), in.pin)) {
    send_result(res, false, "Incorrect PIN.");
    return;
  }
  auth::unlock(state);
  send_result(res, true, "Unlocked");
}

void set_pin(auth::LockState& state, const Call& call, httplib::Response& res) {
  PinIn in = read_body<PinIn>(call.req);
  if (auth::is_locked(state)) throw ApiError{403, "Unlock before changing the PIN."};
  auth::LockResult result = auth::set_pin(state.pin(), in.pin);
  send_result(res, result.ok, result.message);
}

}  // namespace app
