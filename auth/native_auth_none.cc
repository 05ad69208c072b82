// Systems without a device-owner prompt (Linux and the rest): the PIN is the only way in.
#include "auth/native_auth.h"

#if !defined(__APPLE__) && !defined(_WIN32)

namespace auth {

bool native_auth_available() { return false; }

NativeAuthResult native_auth(const std::string& reason) {
  (void)reason;
  return {false, NATIVE_AUTH_UNAVAILABLE};
}

}  // namespace auth

#endif
