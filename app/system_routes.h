// Routes about the machine and the front end's pages rather than the user's data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/http.h"

namespace app {

// GET /api/network-info: {"hostname": ..., "ip": ... or null}, the address being the one the
// system would use to reach `probe_ipv4`.
void network_info(const std::string& probe_ipv4, const Call& call, httplib::Response& res);

// GET /api/version: {"version": ..., "variant": "terminal" or "standard"}, the program's
// version for the settings page, and which program it is, for the page's title and header.
void app_version(const std::string& variant, const Call& call, httplib::Response& res);

// GET /lock.html: the lock page of `static_dir`, themed for the terminal variant.
void lock_page(const std::filesystem::path& static_dir, const std::string& variant,
               const Call& call, httplib::Response& res);

namespace detail {
// The host name as reported, with ".local" appended unless it already ends with it.
std::string local_host_name(std::string host);
// The local IPv4 address the system would use to reach `probe_ipv4`; nothing on any failure.
std::optional<std::string> local_ipv4(const std::string& probe_ipv4);
// The page with the terminal theme set on its first `<html lang="en">` tag, and "Korvel
// Terminal is locked" in place of every "Korvel is locked" between tags.
std::string themed_html(std::string page, const std::string& variant);
}  // namespace detail

}  // namespace app
