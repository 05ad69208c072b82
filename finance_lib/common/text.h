// White space and ASCII letter case in text taken as UTF-8. Bytes are matched as they stand:
// text that is not UTF-8 is never refused here, and its stray bytes are never white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Which characters count as white space. Each set is the one a reader has always used, so
// they stay distinct on purpose.
enum class WhiteSpace {
  // " \t\n\v\f\r" only.
  ascii,
  // The Unicode White_Space characters: the ASCII ones, U+0085, no-break space (U+00A0), which
  // spreadsheet exports put around amounts, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
  // U+205F and U+3000. Zero-width space (U+200B) is not among them.
  unicode,
  // The Unicode set and the information separators U+001C to U+001F, as Python's str.isspace
  // accepts them.
  unicode_and_separators,
};

// Length in bytes of the white-space character of `set` that starts at text[pos], or 0 when
// none does (or pos is at the end).
std::size_t white_space_length_at(std::string_view text, std::size_t pos, WhiteSpace set);

// The first position at or after `pos` that does not start a white-space character of `set`.
std::size_t skip_white_space(std::string_view text, std::size_t pos, WhiteSpace set);

// `text` without white space of `set` at either end; a view into `text`.
std::string_view trim_white_space(std::string_view text, WhiteSpace set);

// `c` with A-Z turned to a-z and every other byte unchanged, whatever the process locale.
char ascii_lower(char c);

// Whether `a` and `b` are equal once A-Z are lower-cased.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Whether `text` contains `word` with A-Z and a-z taken as equal; the empty word is in every
// text.
bool contains_ignoring_ascii_case(std::string_view text, std::string_view word);

// `text` made safe to write as part of one log line: a backslash becomes "\\"; newline,
// carriage return and tab become "\n", "\r", "\t"; other control characters (C0, DEL, C1),
// the line and paragraph separators and the bidirectional controls become "\xNN" or "\uNNNN";
// a byte that is not part of well-formed UTF-8 becomes "\xNN". Everything else is unchanged.
std::string escape_for_log(std::string_view text);

}  // namespace common
