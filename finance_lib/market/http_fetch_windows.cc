// The fetch on Windows, on the system's WinHTTP: the same contract as the libcurl one of
// http_fetch.cc (follows redirects over http and https only, accepts compressed bodies where
// the system can decode them, bounds the body at MAX_BODY_BYTES, never throws).
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <cctype>
#include <ctime>
#include <exception>
#include <iomanip>
#include <memory>
#include <sstream>

#include "finance_lib/market/http_fetch.h"
#include "port/wide_windows.h"

namespace market {

namespace {

using port::wide;

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

struct InternetCloser {
  void operator()(HINTERNET h) const {
    if (h) WinHttpCloseHandle(h);
  }
};
using Internet = std::unique_ptr<void, InternetCloser>;

FetchResult failure(std::string why, FetchFailure kind = FetchFailure::refused) {
  FetchResult r;
  r.error = std::move(why);
  r.failure = kind;
  return r;
}

// The system's words for a WinHTTP error, with its number.
std::string describe(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                               FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), code, 0,
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = n && text ? narrow(std::wstring(text, n)) : std::string();
  if (text) LocalFree(text);
  while (!words.empty() && std::isspace(static_cast<unsigned char>(words.back()))) words.pop_back();
  if (code == ERROR_WINHTTP_TIMEOUT && words.empty()) words = "The operation timed out";
  return (words.empty() ? "WinHTTP error" : words) + " (" + std::to_string(code) + ")";
}

// Which failures the network caused, and so may pass, and which the request itself did.
FetchFailure kind_of(DWORD code, bool receiving) {
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return FetchFailure::resolve;
    case ERROR_WINHTTP_TIMEOUT:
      return FetchFailure::timed_out;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_REDIRECT_FAILED:
    case ERROR_NOT_ENOUGH_MEMORY:
      return FetchFailure::refused;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return receiving ? FetchFailure::cut_short : FetchFailure::connect;
    default:
      // Refused or reset connections, and TLS failures: a captive portal or a network still
      // coming up shows itself this way.
      return FetchFailure::connect;
  }
}

FetchResult system_failure(bool receiving) {
  DWORD code = GetLastError();
  return failure(describe(code), kind_of(code, receiving));
}

std::optional<std::wstring> header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Retry-After as a delay from now: whole seconds, or an HTTP date (a past date is no delay).
std::optional<std::chrono::seconds> retry_after(const std::wstring& value) {
  std::string text = narrow(value);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    return std::chrono::seconds(std::stoll(text));
  }
  std::tm tm{};
  std::istringstream in(text);
  in >> std::get_time(&tm, "%a, %d %b %Y %H:%M:%S GMT");
  if (in.fail()) return std::nullopt;
  std::time_t when = _mkgmtime(&tm);
  std::time_t now = std::time(nullptr);
  return std::chrono::seconds(when > now ? when - now : 0);
}

// One session for the whole process: WinHTTP sessions may be shared between threads.
HINTERNET session() {
  static Internet shared([] {
    HINTERNET h = WinHttpOpen(L"Korvel", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (h) {
      DWORD redirects = 10;
      WinHttpSetOption(h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                       sizeof redirects);
    }
    return h;
  }());
  return shared.get();
}

}  // namespace

FetchResult winhttp_fetch(const FetchRequest& request) {
  try {
    HINTERNET s = session();
    if (!s) return failure("WinHTTP could not initialise: " + describe(GetLastError()));

    std::wstring url = wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
      return failure("malformed URL: " + request.url);
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
      return failure("unsupported protocol: " + request.url);
    }
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path += std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Internet connection(WinHttpConnect(s, host.c_str(), parts.nPort, 0));
    if (!connection) return system_failure(false);
    DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    Internet req(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!req) return system_failure(false);
    HINTERNET h = req.get();

    int connect_ms = static_cast<int>(request.connect_timeout.count());
    int read_ms = static_cast<int>(request.read_timeout.count());
    WinHttpSetTimeouts(h, connect_ms, connect_ms, read_ms, read_ms);
    // Every encoding the system can decode, where it can (Windows 8.1 and later); without it
    // no Accept-Encoding is sent and the body comes as it is.
    DWORD decode = WINHTTP_DECOMPRESSION_FLAG_ALL;
    bool decoding = WinHttpSetOption(h, WINHTTP_OPTION_DECOMPRESSION, &decode, sizeof decode);
    // Redirects stay on http and https; WinHTTP never follows one anywhere else.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
    WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

    std::wstring headers;
    for (const auto& [name, value] : request.headers)
      headers += wide(name + ": " + value) + L"\r\n";
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return failure("cannot add the request headers: " + describe(GetLastError()));
    }

    if (!WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            0) ||
        !WinHttpReceiveResponse(h, nullptr)) {
      return system_failure(false);
    }

    FetchResult result;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return system_failure(false);
    }
    // A redirect still standing after WinHTTP followed what it may points somewhere else
    // (file:, ftp:): refused, as libcurl refuses it.
    if (status >= 300 && status < 400 && header(h, WINHTTP_QUERY_LOCATION)) {
      return failure("redirect to an unsupported location from " + request.url);
    }

    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(h, &available)) return system_failure(true);
      if (available == 0) break;
      if (result.body.size() + available > MAX_BODY_BYTES) {
        return failure("the body is larger than " + std::to_string(MAX_BODY_BYTES) + " bytes");
      }
      size_t old = result.body.size();
      result.body.resize(old + available);
      DWORD read = 0;
      if (!WinHttpReadData(h, result.body.data() + old, available, &read)) {
        return system_failure(true);
      }
      result.body.resize(old + read);
    }
    // A connection closed before the promised length ends the read without an error; the
    // length says the body is short. A decoded body is longer than the length sent, so the
    // check is only for bodies that came as they are.
    if (!decoding || !header(h, WINHTTP_QUERY_CONTENT_ENCODING)) {
      if (auto length = header(h, WINHTTP_QUERY_CONTENT_LENGTH)) {
        std::uint64_t promised = std::stoull(narrow(*length));
        if (result.body.size() < promised) {
          return failure("the connection closed " + std::to_string(result.body.size()) + " of " +
                             std::to_string(promised) + " bytes into the body",
                         FetchFailure::cut_short);
        }
      }
    }
    result.status = static_cast<long>(status);
    if (auto value = header(h, WINHTTP_QUERY_RETRY_AFTER)) result.retry_after = retry_after(*value);
    return result;
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

FetchResult system_fetch(const FetchRequest& request) { return winhttp_fetch(request); }

}  // namespace market
