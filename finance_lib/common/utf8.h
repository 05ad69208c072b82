// Reading UTF-8 text one code point at a time. Well-formed means what the Unicode standard
// allows: no overlong forms, no surrogates, nothing past U+10FFFF, no cut sequence.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace common {

// One decoded character and the number of bytes (1 to 4) it took.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

// The code point that starts at text[pos] (pos < text.size()), or null when the bytes there
// are not a well-formed UTF-8 sequence. Never reads past the end of `text`.
std::optional<CodePoint> decode_utf8(std::string_view text, std::size_t pos);

// Whether all of `text` is well-formed UTF-8; the empty text is.
bool is_utf8(std::string_view text);

}  // namespace common
