// Outbound HTTP(S): one GET, with headers and time-outs, that never throws. Everything the
// market-data and house-price lookups send goes through a `FetchFn`, so tests pass a fake one
// and the real program passes `system_fetch`.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace market {

struct FetchRequest {
  std::string url;                                           // absolute http:// or https://
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  // Per connection attempt; short, so a network that silently drops packets fails fast.
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds read_timeout{8000};  // longest wait for data
  // A PEM file of certificates to trust besides the system's (a local test server's); empty:
  // the system's only.
  std::string ca_file;
};

// Why an exchange did not complete. The first four are the network's doing and may pass by
// themselves; `refused` is the request's own (a bad address or protocol, too many redirects,
// a body too large) and will fail the same way every time.
enum class FetchFailure { connect, resolve, timed_out, cut_short, refused };

// A completed exchange has an empty `error` and the final response's status and decoded body
// (any status, 404 and 500 included). A failed one has `error` set, status 0 and `failure`
// saying why.
struct FetchResult {
  FetchResult() = default;
  FetchResult(std::string error_text, long status_code, std::string body_text,
              FetchFailure why = FetchFailure::connect,
              std::optional<std::chrono::seconds> retry = std::nullopt)
      : error(std::move(error_text)),
        status(status_code),
        body(std::move(body_text)),
        failure(why),
        retry_after(retry) {}

  std::string error;
  long status = 0;
  std::string body;
  FetchFailure failure = FetchFailure::connect;  // read only when `error` is set
  // The answer's Retry-After, as a delay from now (a date is converted); nothing when absent.
  std::optional<std::chrono::seconds> retry_after;

  bool ok() const { return error.empty(); }
  // A completed exchange answered with a 2xx status.
  bool success() const { return ok() && status >= 200 && status < 300; }
};

using FetchFn = std::function<FetchResult(const FetchRequest&)>;

// Whether a failed exchange may succeed if asked again soon: no connection, an unknown host
// name (the network is not up yet), a time-out, a body cut short, 408, 429 or any 5xx.
// A 404 or other refusal by the service is its definite answer.
bool transient(const FetchResult& result);

// What one lookup came back with: a value, or a failure that is either transient (see
// `transient`) or definite (the service's own answer: unknown symbol, malformed document).
// Reads like std::optional<T>.
template <class T>
struct Fetched {
  std::optional<T> value;
  bool transient = false;  // meaningful only without a value

  Fetched() = default;
  Fetched(T v) : value(std::move(v)) {}  // NOLINT: a value reads as a success
  static Fetched failure(bool is_transient) {
    Fetched f;
    f.transient = is_transient;
    return f;
  }

  bool has_value() const { return value.has_value(); }
  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  T& operator*() { return *value; }
  const T* operator->() const { return &*value; }
  T* operator->() { return &*value; }
};

// The real fetch, on libcurl: follows redirects (http and https only), accepts compressed
// bodies, bounds the body at `MAX_BODY_BYTES`. Safe to call from several threads at once.
// The read time-out is enforced in whole seconds (rounded up). Connections are kept and
// reused across calls, HTTP/2 (when a server offers it over TLS) carries concurrent calls to
// one host over one connection, and over HTTP/1.1 no more than MAX_HOST_CONNECTIONS are open
// to one host at once (further calls wait for one).
FetchResult curl_fetch(const FetchRequest& request);

// The same on Windows, on the system's WinHTTP (http_fetch_windows.cc), which Windows keeps
// up to date with its certificates and proxies. Bodies are decoded where the system can.
FetchResult winhttp_fetch(const FetchRequest& request);

// The fetch of the system the program was built for: `curl_fetch` here, `winhttp_fetch` on
// Windows. The program and the tests of the real exchange use this one.
FetchResult system_fetch(const FetchRequest& request);

inline constexpr std::size_t MAX_BODY_BYTES = 64 * 1024 * 1024;
inline constexpr long MAX_HOST_CONNECTIONS = 8;

}  // namespace market
