// The few socket calls outside the HTTP library: probing the loopback server, and naming this
// machine on the network. BSD sockets here (net_posix.cc), Winsock on Windows (net_windows.cc).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace port {

// Whether a TCP connection to 127.0.0.1:`port` is accepted within `timeout_ms`.
bool loopback_connects(std::uint16_t port, int timeout_ms);

// A loopback port that was free a moment ago (0 when none could be found).
std::uint16_t free_loopback_port();

// The local IPv4 address of the route towards `probe_ipv4`; nothing is sent.
std::optional<std::string> route_ipv4(const std::string& probe_ipv4);

// This machine's host name; empty when the system gives none.
std::string host_name();

}  // namespace port
