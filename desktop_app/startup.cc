#include "desktop_app/startup.h"

#include "auth/lock.h"

namespace desktop_app {

void on_server_ready(app::Service& svc) {
  // Without a PIN nothing could unlock on a system with no device-owner prompt, so such an
  // installation starts unlocked; with one, the first page load meets the lock page.
  auth::unlock_if_no_pin(svc.lock_state);
}

}  // namespace desktop_app
