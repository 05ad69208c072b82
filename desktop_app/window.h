// The native window: one top-level window with an embedded web view. GTK and WebKit live in a
// module of their own (korvel_window.so, beside the program or in ../lib/korvel), loaded only
// when a window opens, so a headless start never pays for loading them.
#pragma once

#include <filesystem>
#include <string>

namespace desktop_app {

// Whether a display is there to open a window on and the window module is installed.
bool window_available();

// Loads the window module, opens the window on `url` and runs its event loop on the calling
// (main) thread until the window is closed. Gives false, saying why on standard error, when
// no window could be created. A window that keeps state of its own (Edge's profile on
// Windows) keeps it under `data_dir`.
bool run_window(const std::string& title, const std::string& url,
                const std::filesystem::path& data_dir);

}  // namespace desktop_app

// The window module's one entry point, found by name once the module is loaded.
extern "C" bool korvel_run_window(const char* title, const char* url);
