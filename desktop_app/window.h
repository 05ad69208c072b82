// The native window: one top-level window with an embedded web view.
#pragma once

#include <string>

namespace desktop_app {

// Whether a display is there to open a window on.
bool window_available();

// Opens the window on `url` and runs its event loop on the calling (main) thread until the
// window is closed. Gives false when no window could be created.
bool run_window(const std::string& title, const std::string& url);

}  // namespace desktop_app
