/*
 * Each handler makes one call into portfolio and sends the outcome as JSON, keeping no state
 * between requests and letting exceptions pass to its caller.
 */
#include "app/first_run_routes.h"

namespace app {

void onboarding_status(const std::filesystem::path& data_dir, const Call&, httplib::Response& res) {
  // Negated: once the marker is seen, the answer is {"show_tour": false}.
  send_json(res, nlohmann::ordered_json{{"show_tour", !portfolio::has_seen_tour(data_dir)}});
}

void onboarding_tour_seen(const std::filesystem::path& data_dir, std::chrono::sys_days today,
                          const Call&, httplib::Response& res) {
  // Runs before the answer, so a throw here means no ok is sent.
  portfolio::mark_tour_seen(data_dir, today);
  send_json(res, nlohmann::ordered_json{{"ok", true}});
}

void get_sample_data(const portfolio::StorePaths& store, const Call&, httplib::Response& res) {
  send_json(res, portfolio::to_json(portfolio::sample_data(store)));
}

void remove_sample_data(const portfolio::StorePaths& store, const Call&, httplib::Response& res) {
  // The body is built from the removal's own return value, not from a fresh listing.
  send_json(res, portfolio::to_json(portfolio::remove_sample_data(store)));
}

}  // namespace app
