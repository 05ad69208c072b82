/*
 * Answers what the machine is called and which address it has, which program is running, and the
 * lock page with its theme applied. The handlers keep no state between requests: each takes its
 * inputs as arguments, and the string rewriting sits in detail, apart from the responses.
 */
#include "app/system_routes.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "finance_lib/common/json_util.h"
#include "port/net.h"

namespace app {

namespace detail {

std::string local_host_name(std::string host) {
  constexpr std::string_view suffix = ".local";
  // The length test comes first because size() is unsigned: for "mac" the subtraction 3 - 6 would
  // wrap. So "mac" becomes "mac.local", while "mac.local" stays as it is.
  if (host.size() < suffix.size() ||
      host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0) {
    host += suffix;
  }
  return host;
}

std::optional<std::string> local_ipv4(const std::string& probe_ipv4) {
  return port::route_ipv4(probe_ipv4);
}

std::string themed_html(std::string page, const std::string& variant) {
  if (variant != "terminal") return page;
  const std::string tag = R"(<html lang="en">)";
  auto pos = page.find(tag);
  if (pos != std::string::npos) {
    page.replace(pos, tag.size(), R"(<html lang="en" data-theme="terminal">)");
  }
  // The variant names itself wherever the page says what is locked, as its window does.
  const std::string said = ">Korvel is locked<", named = ">Korvel Terminal is locked<";
  // The search resumes just past the inserted text, so each pass moves forward and the loop ends
  // at the last match.
  for (pos = page.find(said); pos != std::string::npos; pos = page.find(said, pos + named.size())) {
    page.replace(pos, said.size(), named);
  }
  return page;
}

}  // namespace detail

void network_info(const std::string& probe_ipv4, const Call&, httplib::Response& res) {
  std::string host = port::host_name();
  auto ip = detail::local_ipv4(probe_ipv4);
  nlohmann::ordered_json body;
  body["hostname"] = detail::local_host_name(host);
  body["ip"] = common::nullable(ip);
  send_json(res, body);
}

void app_version(const std::string& variant, const Call&, httplib::Response& res) {
  nlohmann::ordered_json body;
  body["version"] = KORVEL_VERSION;
  body["variant"] = variant == "terminal" ? "terminal" : "standard";
  send_json(res, body);
}

void lock_page(const std::filesystem::path& static_dir, const std::string& variant, const Call&,
               httplib::Response& res) {
  // Read on every request so a changed page is served at once.
  std::ifstream in(static_dir / "lock.html", std::ios::binary);
  // Thrown before res is touched, so no half-built answer is left in it.
  if (!in) throw std::runtime_error("cannot read lock.html");
  std::ostringstream buf;
  buf << in.rdbuf();
  res.status = 200;
  res.set_content(detail::themed_html(std::move(buf).str(), variant), "text/html; charset=utf-8");
}

}  // namespace app
