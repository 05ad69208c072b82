// The launcher's own steps, reachable by its tests. Not for other modules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop_app/launcher.h"

namespace desktop_app::detail {

// The per-user default data directory for `app_name` on `os`. Pure: it creates nothing.
std::filesystem::path _default_data_dir(const std::string& app_name, Os os,
                                        const std::filesystem::path& home,
                                        const std::optional<std::string>& appdata);

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t _free_port();

// Tries to connect to 127.0.0.1:port every 0.1 s (each try giving up after 0.5 s) until it
// succeeds (true) or `timeout_seconds` have passed (false).
bool _wait_until_up(std::uint16_t port, double timeout_seconds = 10.0);

}  // namespace desktop_app::detail
