/*
 * Recognises white space and ASCII case on raw bytes, without a locale, and escapes text for a log
 * line. white_space_length_at decides what counts as white space and how many bytes it takes;
 * skipping moves forward by those lengths and trimming probes backwards with them. Positions are
 * byte offsets, and a trimmed view is valid only as long as the caller's text.
 */
#include "finance_lib/common/text.h"

#include <algorithm>

#include "finance_lib/common/utf8.h"

namespace common {

std::size_t white_space_length_at(std::string_view text, std::size_t pos, WhiteSpace set) {
  if (pos >= text.size()) return 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(pos);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (set == WhiteSpace::ascii) return 0;
  if (c >= 0x1C && c <= 0x1F) return set == WhiteSpace::unicode_and_separators ? 1 : 0;
  std::size_t left = text.size() - pos;
  if (c == 0xC2 && left >= 2) return byte(pos + 1) == 0x85 || byte(pos + 1) == 0xA0 ? 2 : 0;
  if (left < 3) return 0;
  unsigned char d = byte(pos + 1), e = byte(pos + 2);
  if (c == 0xE1) return d == 0x9A && e == 0x80 ? 3 : 0;  // U+1680
  if (c == 0xE2 && d == 0x80) {
    // The third byte picks U+2000 to U+200A, U+2028, U+2029 or U+202F; 0x8B, the zero-width space,
    // stays out.
    return (e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF ? 3 : 0;
  }
  if (c == 0xE2) return d == 0x81 && e == 0x9F ? 3 : 0;  // U+205F
  if (c == 0xE3) return d == 0x80 && e == 0x80 ? 3 : 0;  // U+3000
  return 0;
}

std::size_t skip_white_space(std::string_view text, std::size_t pos, WhiteSpace set) {
  while (std::size_t len = white_space_length_at(text, pos, set)) pos += len;
  return pos;
}

std::string_view trim_white_space(std::string_view text, WhiteSpace set) {
  std::size_t begin = skip_white_space(text, 0, set);
  std::size_t end = text.size();
  // A white-space character is one to three bytes long, so the one that ends the text starts
  // at most three bytes before its end.
  while (end > begin) {
    std::size_t len = 0;
    for (std::size_t n = 1; n <= 3 && n <= end - begin && len == 0; ++n) {
      // Cutting the text at end stops a match from running past it, and asking for length n means
      // the character finishes exactly there: for "a" then C2 A0 in the unicode set, n = 1 finds
      // nothing and n = 2 matches.
      if (white_space_length_at(text.substr(0, end), end - n, set) == n) len = n;
    }
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool contains_ignoring_ascii_case(std::string_view text, std::string_view word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                        [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
  // An empty word is found at the beginning, which is also the end when the text is empty, so that
  // case needs its own test.
  return it != text.end() || word.empty();
}

std::string escape_for_log(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  auto hex = [](std::string& out, char32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += HEX[(value >> shift) & 0xF];
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    auto cp = decode_utf8(text, pos);
    if (!cp) {
      out += "\\x";
      hex(out, static_cast<unsigned char>(text[pos]), 2);
      // Moving on by one byte, not by the length the lead byte claims, keeps what follows: E2
      // before "A" gives "\xe2A".
      ++pos;
      continue;
    }
    const char32_t c = cp->value;
    // Doubling the backslash keeps a typed backslash and n distinct from an escaped newline.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      hex(out, c, 2);
    } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
               (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      // C1 controls reach some terminals as escape sequences; the others break or reorder
      // the line in viewers that honour them.
      out += "\\u";
      hex(out, c, 4);
    } else {
      out.append(text.substr(pos, cp->length));
    }
    pos += cp->length;
  }
  return out;
}

}  // namespace common
