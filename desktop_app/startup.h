// Start-up hooks that run once the server accepts connections and before the window opens.
#pragma once

#include "app/service.h"

namespace desktop_app {

// Runs after the readiness wait, before the window is created.
void on_server_ready(app::Service& svc);

}  // namespace desktop_app
