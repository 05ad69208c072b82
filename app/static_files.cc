/*
 * Turns a request path into a file under one directory and answers with its bytes, a redirect or
 * an error. serve_static first has resolve_static_path confine the path, then swaps a directory
 * for its index page and stamps the file to make the validators. The file is read only after the
 * conditional headers have been checked, so a 304 costs no read.
 */
#include "app/static_files.h"

#include <cstdio>
#include <ctime>
#include <cctype>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>

#include "app/http.h"
#include "port/files.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// Compares whole path components, so /srv/static2 is not within /srv/static although its text
// starts the same. Both paths must already be canonical, and a path counts as within itself.
bool is_within(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin(), c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

std::string http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// Accepts the one date form that http_date writes; other forms give nothing, and serve_static then
// sends the full file. timegm takes the fields as UTC, where mktime would shift them by the local
// zone.
std::optional<std::time_t> parse_http_date(const std::string& text) {
  std::tm tm{};
  std::istringstream in(text);
  in >> std::get_time(&tm, "%a, %d %b %Y %H:%M:%S GMT");
  if (in.fail()) return std::nullopt;
  return timegm(&tm);
}

bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  // An empty file makes the insertion above set buf's failbit, yet the string is simply empty and
  // the function still returns true.
  out = std::move(buf).str();
  return true;
}

}  // namespace

std::optional<fs::path> resolve_static_path(const fs::path& static_dir,
                                            std::string_view decoded_path) {
  // A NUL byte can only come from an encoded %00 and names no file.
  if (decoded_path.find('\0') != std::string_view::npos) return std::nullopt;
  // Strips the leading slash: joining root with an absolute path would drop root altogether.
  fs::path relative = fs::path(std::string(decoded_path)).relative_path();
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  fs::path root = fs::canonical(static_dir, ec);
  if (ec) return std::nullopt;
  // canonical() resolves symbolic links, so a link that leads out is caught here.
  fs::path target = fs::canonical(root / relative, ec);
  if (ec || !is_within(root, target)) return std::nullopt;
  return target;
}

const char* content_type_for(const fs::path& file) {
  static const std::map<std::string, const char*> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  std::string ext = file.extension().string();
  for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

void serve_static(const fs::path& static_dir, const httplib::Request& req,
                  httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") {
    send_error(res, 405, reason_phrase(405));
    return;
  }
  auto target = resolve_static_path(static_dir, req.path);
  std::error_code ec;
  if (target && fs::is_directory(*target, ec)) {
    fs::path index = *target / "index.html";
    if (!fs::is_regular_file(index, ec)) {
      target.reset();
    } else if (req.path.empty() || req.path.back() != '/') {
      // Without the final slash a browser would resolve the index page's relative links against
      // the parent directory.
      std::string location = raw_path(req) + "/";
      auto q = req.target.find('?');
      if (q != std::string::npos) location += req.target.substr(q);
      res.status = 307;
      res.set_header("Location", location);
      return;
    } else {
      target = index;
    }
  }
  std::optional<port::FileStamp> st;
  // Past this test st holds a value; a path that did not resolve and a directory without an index
  // page both end here.
  if (!target || !fs::is_regular_file(*target, ec) || !(st = port::file_stamp(*target))) {
    send_error(res, 404, reason_phrase(404));
    return;
  }

  std::time_t mtime = st->mtime;
  char etag[96];
  // A modification time of 16 s and 0 ns with a size of 255 bytes gives "10-0-ff", quotes
  // included.
  std::snprintf(etag, sizeof etag, "\"%lx-%lx-%lx\"", static_cast<unsigned long>(mtime),
                static_cast<unsigned long>(st->mtime_nsec), static_cast<unsigned long>(st->size));
  std::string last_modified = http_date(mtime);
  // Both validators are set before the conditional check, so a 304 carries them too.
  res.set_header("ETag", etag);
  res.set_header("Last-Modified", last_modified);

  // If-None-Match wins over If-Modified-Since when both are sent.
  bool not_modified = false;
  if (req.has_header("If-None-Match")) {
    std::string inm = req.get_header_value("If-None-Match");
    // The substring search also finds the tag in a comma-separated list or behind a W/ prefix.
    not_modified = inm == "*" || inm.find(etag) != std::string::npos;
  } else if (req.has_header("If-Modified-Since")) {
    auto since = parse_http_date(req.get_header_value("If-Modified-Since"));
    not_modified = since && mtime <= *since;
  }
  if (not_modified) {
    res.status = 304;
    return;
  }

  std::string body;
  if (!read_file(*target, body)) {
    send_error(res, 404, reason_phrase(404));
    return;
  }
  res.status = 200;
  res.set_content(std::move(body), content_type_for(*target));
}

}  // namespace app
