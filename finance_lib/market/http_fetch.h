// Outbound HTTP(S): one GET, with headers and time-outs, that never throws. Everything the
// market-data and house-price lookups send goes through a `FetchFn`, so tests pass a fake one
// and the real program passes `curl_fetch`.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace market {

struct FetchRequest {
  std::string url;                                           // absolute http:// or https://
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::chrono::milliseconds connect_timeout{8000};           // per connection attempt
  std::chrono::milliseconds read_timeout{8000};              // longest wait for data
};

// A completed exchange has an empty `error` and the final response's status and decoded body
// (any status, 404 and 500 included). A failed one (no connection, time-out, too many
// redirects, a body too large) has `error` set and status 0.
struct FetchResult {
  std::string error;
  long status = 0;
  std::string body;

  bool ok() const { return error.empty(); }
  // A completed exchange answered with a 2xx status.
  bool success() const { return ok() && status >= 200 && status < 300; }
};

using FetchFn = std::function<FetchResult(const FetchRequest&)>;

// The real fetch, on libcurl: follows redirects (http and https only), accepts compressed
// bodies, bounds the body at `MAX_BODY_BYTES`. Safe to call from several threads at once.
// The read time-out is enforced in whole seconds (rounded up).
FetchResult curl_fetch(const FetchRequest& request);

inline constexpr std::size_t MAX_BODY_BYTES = 64 * 1024 * 1024;

}  // namespace market
