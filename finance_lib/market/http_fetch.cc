#include "finance_lib/market/http_fetch.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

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

// The scheme, host and port of an absolute address ("https://h.example:8443"): what libcurl
// counts connections by.
std::string host_of(const std::string& url) {
  auto scheme = url.find("://");
  auto start = scheme == std::string::npos ? 0 : scheme + 3;
  return url.substr(0, url.find_first_of("/?#", start));
}

// One libcurl multi handle, driven by one thread, runs every transfer of the process. Within it
// libcurl keeps the connections (keep-alive), the DNS answers and the TLS sessions for reuse,
// and multiplexes HTTP/2 streams over one connection per host. (Easy handles on separate
// threads could share caches through a share handle, but never one HTTP/2 connection.)
// Callers block on their own transfer only.
//
// No more than MAX_HOST_CONNECTIONS transfers to one host are in the multi handle at once
// unless the host's last answer came over HTTP/2; the others wait here, not in libcurl.
// libcurl would queue them itself, but its documentation allows the connect time-out to run
// out while a transfer waits in that queue, which would fail a transfer that waited behind
// eight slow ones as "could not connect" though the host was answering.
class Transfers {
 public:
  static Transfers* instance() {
    // Never destroyed: its thread may be waiting in libcurl when the process exits.
    static Transfers* t = [] {
      auto* made = new Transfers();
      if (!made->multi_) return static_cast<Transfers*>(nullptr);
      std::thread(&Transfers::loop, made).detach();
      return made;
    }();
    return t;
  }

  // Runs `h`, a transfer to `host` (see `host_of`), to its end and gives its result code.
  CURLcode perform(CURL* h, std::string host) {
    Transfer t;
    t.handle = h;
    t.host = std::move(host);
    curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
    {
      std::lock_guard lock(mu_);
      incoming_.push_back(&t);
    }
    curl_multi_wakeup(multi_);
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return t.finished; });
    return t.code;
  }

 private:
  struct Transfer {
    CURL* handle = nullptr;
    std::string host;
    CURLcode code = CURLE_OK;
    bool finished = false;
  };

  // One host's transfers, as the loop sees them.
  struct Host {
    long running = 0;            // in the multi handle
    bool multiplexes = false;    // its last answer came over HTTP/2 or later
    std::deque<Transfer*> held;  // waiting for one of the running ones to end
  };

  Transfers() : multi_(curl_multi_init()) {
    if (!multi_) return;
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, MAX_HOST_CONNECTIONS);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, MAX_HOST_CONNECTIONS * 4);
  }

  void finish(Transfer* t, CURLcode code) {
    {
      std::lock_guard lock(mu_);
      t->code = code;
      t->finished = true;
    }
    done_.notify_all();
  }

  // Adds `t` to the multi handle.
  void start(Host& host, Transfer* t) {
    if (curl_multi_add_handle(multi_, t->handle) != CURLM_OK) {
      finish(t, CURLE_FAILED_INIT);
      return;
    }
    ++host.running;
  }

  // Starts `t` now if its host has room, else holds it.
  void admit(Transfer* t) {
    Host& host = hosts_[t->host];
    if (host.multiplexes || host.running < MAX_HOST_CONNECTIONS) {
      start(host, t);
    } else {
      host.held.push_back(t);
    }
  }

  // After one of `host`'s transfers ended: starts the held ones that now have room.
  void release(Host& host) {
    while (!host.held.empty() && (host.multiplexes || host.running < MAX_HOST_CONNECTIONS)) {
      Transfer* next = host.held.front();
      host.held.pop_front();
      start(host, next);
    }
  }

  void loop() {
    for (;;) {
      std::deque<Transfer*> added;
      {
        std::lock_guard lock(mu_);
        added.swap(incoming_);
      }
      for (Transfer* t : added) admit(t);
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      bool released = false;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* h = msg->easy_handle;
        const CURLcode code = msg->data.result;
        Transfer* t = nullptr;
        curl_easy_getinfo(h, CURLINFO_PRIVATE, &t);
        long version = 0;
        curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
        curl_multi_remove_handle(multi_, h);
        if (!t) continue;
        Host& host = hosts_[t->host];
        --host.running;
        if (version != 0) host.multiplexes = version >= CURL_HTTP_VERSION_2_0;
        finish(t, code);  // `t` belongs to its caller from here on
        release(host);
        released = true;
      }
      // Transfers just started are driven at once rather than after a poll.
      if (released) continue;
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  CURLM* multi_;
  std::mutex mu_;
  std::condition_variable done_;
  std::deque<Transfer*> incoming_;  // guarded by mu_
  // Touched by the loop's thread only.
  std::map<std::string, Host> hosts_;
};

// The system's certificate bundle followed by the extra ones in `path`, read once per path;
// empty when either cannot be read (the transfer then fails as a TLS failure would).
const std::string& ca_bundle_with(CURL* h, const std::string& path) {
  static std::mutex mu;
  static std::map<std::string, std::string> made;
  std::lock_guard lock(mu);
  if (auto it = made.find(path); it != made.end()) return it->second;
  auto slurp = [](const char* file) -> std::string {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  char* system_bundle = nullptr;
  curl_easy_getinfo(h, CURLINFO_CAINFO, &system_bundle);
  std::string bundle = system_bundle ? slurp(system_bundle) : std::string();
  std::string extra = slurp(path.c_str());
  // Entries are never erased, so the text stays where it is for transfers still using it.
  return made.emplace(path, extra.empty() ? std::string() : bundle + "\n" + extra).first->second;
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
    // HTTP/2 when the server offers it over TLS; a new transfer waits for a connection being
    // set up to the same host rather than opening another, so it can share it. Plain HTTP is
    // always HTTP/1.1 here, and waiting would hold every other transfer until the first answer.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_PIPEWAIT, request.url.starts_with("https:") ? 1L : 0L);
    if (!request.ca_file.empty()) {
      const std::string& ca_bundle = ca_bundle_with(h, request.ca_file);
      if (ca_bundle.empty()) return failure("cannot read the certificates in " + request.ca_file);
      curl_blob blob{const_cast<char*>(ca_bundle.data()), ca_bundle.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }

    Transfers* transfers = Transfers::instance();
    CURLcode code = transfers ? transfers->perform(h, host_of(request.url)) : curl_easy_perform(h);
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
