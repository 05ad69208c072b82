// The caching rule, applied to every answer on its way out: the front end's main files and
// everything under /api are never cached, so a new version or a changed figure shows at once.
#pragma once

#include <string>

#include <httplib.h>

namespace app {

// Sets Cache-Control: no-store for the front end's main files and everything under /api.
void apply_cache_rule(const std::string& path, httplib::Response& res);

}  // namespace app
