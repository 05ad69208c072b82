#include "desktop_app/startup.h"

namespace desktop_app {

void on_server_ready(app::Service& svc) {
  // The lock screen unlocks here when no PIN is set; until it exists the program runs unlocked.
  (void)svc;
}

}  // namespace desktop_app
