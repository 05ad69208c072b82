#include "app/answer_headers.h"

namespace app {

httplib::Headers answer_headers() {
  return {
      // Older engines know only this one; the policy's frame-ancestors is the newer form.
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy", CONTENT_SECURITY_POLICY},
      {"X-Content-Type-Options", "nosniff"},
      // Our URLs say nothing worth keeping from another site, and no link leaves anyway.
      {"Referrer-Policy", "no-referrer"},
  };
}

void apply_answer_headers(httplib::Response& res) {
  for (const auto& [name, value] : answer_headers()) {
    // Erased first: the server's defaults may already be there, and set_header would add a
    // second copy instead of replacing it.
    res.headers.erase(name);
    res.set_header(name, value);
  }
}

}  // namespace app
