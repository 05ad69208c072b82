// Where the program and its user live, and how a headless run is told to stop: signals here
// (process_posix.cc), the console's control events on Windows (process_windows.cc).
#pragma once

#include <filesystem>

namespace port {

// The folder holding the running program; the working directory when the system cannot say.
std::filesystem::path program_dir();

// The user's home folder.
std::filesystem::path home_dir();

// Prepares wait_for_stop: Ctrl+C and a termination request (SIGINT and SIGTERM; on Windows
// Ctrl+C, Ctrl+Break, closing the console, logging off, shutting down). False on failure.
bool install_stop_handlers();

// Blocks until one of those arrives. Call install_stop_handlers first.
void wait_for_stop();

}  // namespace port
