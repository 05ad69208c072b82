/*
 * Overlays environment variables on the defaults that InstallSettings starts with; env_value
 * copies each value out, and read_install_settings skips the empty ones.
 */
#include "app/settings.h"

#include <cstdlib>

namespace app {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

InstallSettings read_install_settings() {
  InstallSettings s;
  auto take = [](const char* name, std::string& field) {
    auto v = env_value(name);
    if (v && !v->empty()) field = *v;
  };
  take("KORVEL_MARKET_URL", s.market_url);
  take("KORVEL_HPI_URL", s.hpi_url);
  take("KORVEL_CA_FILE", s.ca_file);
  take("KORVEL_PROBE_IPV4", s.probe_ipv4);
  // pin_key is optional, so it cannot bind to the string reference that take fills.
  if (auto key = env_value("KORVEL_PIN_KEY"); key && !key->empty()) s.pin_key = key;
  return s;
}

}  // namespace app
