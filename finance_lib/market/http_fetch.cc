#include "finance_lib/market/http_fetch.h"

#include <exception>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace market {

namespace {

// libcurl's global set-up is not safe to race with itself; it runs once, before any handle.
bool curl_ready() {
  static std::once_flag once;
  static CURLcode code = CURLE_FAILED_INIT;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code == CURLE_OK;
}

size_t append_body(char* data, size_t size, size_t count, void* userdata) {
  auto* body = static_cast<std::string*>(userdata);
  size_t n = size * count;
  if (body->size() + n > MAX_BODY_BYTES) return 0;  // ends the transfer with an error
  try {
    body->append(data, n);
  } catch (const std::exception&) {
    return 0;
  }
  return n;
}

FetchResult failure(std::string why, FetchFailure kind = FetchFailure::refused) {
  FetchResult r;
  r.error = std::move(why);
  r.failure = kind;
  return r;
}

// Which failures the network caused, and so may pass, and which the request itself did.
FetchFailure kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FetchFailure::resolve;
    case CURLE_OPERATION_TIMEDOUT:
      return FetchFailure::timed_out;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:  // a compressed body cut off mid-stream
      return FetchFailure::cut_short;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_WRITE_ERROR:  // the body outgrew MAX_BODY_BYTES
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return FetchFailure::refused;
    default:
      // Refused or reset connections, and TLS failures: a captive portal or a network still
      // coming up shows itself this way.
      return FetchFailure::connect;
  }
}

// libcurl reports 0 both for "Retry-After: 0" and for no header at all.
bool has_retry_after_header(CURL* h) {
  curl_header* header = nullptr;
  return curl_easy_header(h, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

FetchResult curl_fetch(const FetchRequest& request) {
  try {
    if (!curl_ready()) return failure("libcurl could not initialise");
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return failure("libcurl could not create a handle");
    CURL* h = handle.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
      std::string line = name + ": " + value;
      curl_slist* next = curl_slist_append(headers.get(), line.c_str());
      if (!next) return failure("out of memory for request headers");
      static_cast<void>(headers.release());
      headers.reset(next);
    }

    // Whole seconds: libcurl's stall detector counts in seconds.
    auto read_ms = request.read_timeout.count();
    long stall_seconds = read_ms <= 0 ? 1 : static_cast<long>((read_ms + 999) / 1000);

    FetchResult result;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // Worker threads call this concurrently: no signals (SIGALRM for DNS time-outs).
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    // Less than one byte a second for the whole read time-out counts as a stalled server.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall_seconds);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
      std::string why = curl_easy_strerror(code);
      if (errbuf[0] != '\0') why += std::string(": ") + errbuf;
      return failure(std::move(why), kind_of(code));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    curl_off_t retry_after = -1;
    if (curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after >= 0 &&
        has_retry_after_header(h)) {
      result.retry_after = std::chrono::seconds(retry_after);
    }
    return result;
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

}  // namespace market
