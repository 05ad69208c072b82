// Installation settings: the values an installation supplies through the environment, read
// once, here, with the real services as defaults.
#pragma once

#include <optional>
#include <string>

namespace app {

struct InstallSettings {
  std::string market_url = "https://query1.finance.yahoo.com";  // KORVEL_MARKET_URL
  std::string hpi_url = "https://landregistry.data.gov.uk";     // KORVEL_HPI_URL
  std::string ca_file;  // KORVEL_CA_FILE: a PEM of certificates trusted besides the system's
  std::optional<std::string> pin_key;    // KORVEL_PIN_KEY; never logged
  std::string probe_ipv4 = "192.0.2.1";  // KORVEL_PROBE_IPV4
};

// Reads the settings from the process environment; unset or empty variables keep defaults.
InstallSettings read_install_settings();

// The value of an environment variable; nothing when it is absent (an empty value is kept).
std::optional<std::string> env_value(const char* name);

}  // namespace app
