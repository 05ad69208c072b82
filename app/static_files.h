// The front end's files: served from one directory with index pages, content types by
// extension and conditional GET. Nothing outside that directory is ever served.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <httplib.h>

namespace app {

// The file or directory that the decoded request path names inside `static_dir`, or nothing
// when the path would lead outside it (a ".." segment, a symbolic link pointing out) or names
// nothing at all.
std::optional<std::filesystem::path> resolve_static_path(const std::filesystem::path& static_dir,
                                                         std::string_view decoded_path);

// The content type for a file name's extension ("application/octet-stream" when unknown).
const char* content_type_for(const std::filesystem::path& file);

// Answers a request with the static file it names: 200 with validators, 304 when the
// client's validators still match, 307 to the slash form of a directory, 404 or 405 as an
// ApiError body.
void serve_static(const std::filesystem::path& static_dir, const httplib::Request& req,
                  httplib::Response& res);

}  // namespace app
