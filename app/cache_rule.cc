/*
 * Compares the request path with a table of exact paths and a table of prefixes, and marks the
 * answer no-store on a match.
 */
#include "app/cache_rule.h"

namespace app {

namespace {

constexpr const char* NO_STORE_PATHS[] = {"/", "/app.js", "/style.css", "/lock.html"};
// Compared as bare text, so "/js" matches "/js/a.js" and "/jsx" alike.
constexpr const char* NO_STORE_PREFIXES[] = {"/js", "/api", "/vendor"};

}  // namespace

void apply_cache_rule(const std::string& path, httplib::Response& res) {
  bool no_store = false;
  for (const char* p : NO_STORE_PATHS) no_store = no_store || path == p;
  for (const char* p : NO_STORE_PREFIXES) no_store = no_store || path.starts_with(p);
  if (no_store) {
    res.headers.erase("Cache-Control");
    res.set_header("Cache-Control", "no-store");
  }
}

}  // namespace app
