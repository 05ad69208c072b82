// The operating system's own device-owner prompt (Touch ID or the account password on macOS,
// Windows Hello on Windows). The system draws the prompt and decides; this module only asks
// and waits for the verdict.
//
// Exactly one source file of this module defines these functions, chosen when the program is
// built: each platform's file compiles only for its system (native_auth_none.cc covers every
// system without a prompt). Supporting a new system means adding one such file.
#pragma once

#include <optional>
#include <string>

namespace auth {

// The prompt's text when the caller gives none.
inline constexpr const char* NATIVE_AUTH_REASON = "Unlock Korvel";

// The answer when this system has no usable prompt.
inline constexpr const char* NATIVE_AUTH_UNAVAILABLE = "Not available on this system.";

// The verdict of one prompt: `message` is nothing on success and, on failure, the reason in the
// operating system's words where it gave any.
struct NativeAuthResult {
  bool success = false;
  std::optional<std::string> message;
};

// Whether a device-owner prompt can be shown now. Asked afresh at every call.
bool native_auth_available();

// Shows the prompt with `reason` and blocks until the user answers or cancels it, or the wait
// runs out. Never throws: every failure is an unsuccessful result.
NativeAuthResult native_auth(const std::string& reason = NATIVE_AUTH_REASON);

}  // namespace auth
