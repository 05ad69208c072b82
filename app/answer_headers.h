// Headers that every answer carries, whatever produced it: they keep other pages from
// framing ours, from loading anything into them, and from reading our answers as another type.
#pragma once

#include <httplib.h>

namespace app {

// The Content-Security-Policy of every answer: only our own files, never inside a frame.
inline constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Sets X-Frame-Options, Content-Security-Policy, X-Content-Type-Options and
// Referrer-Policy on `res`, replacing any earlier values.
void apply_answer_headers(httplib::Response& res);

// The same headers as a list, for the server's defaults.
httplib::Headers answer_headers();

}  // namespace app
