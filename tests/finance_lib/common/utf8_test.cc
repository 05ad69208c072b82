/*
 * Checks a validator for whole texts and a decoder that reads one code point at a byte offset.
 * Both work on raw bytes, where a NUL is ordinary content and a sequence cut short is refused.
 */
#include "finance_lib/common/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace common {
namespace {

// The three overlong rows all spell U+002F, which fits in one byte, so only the shortest form
// passes. The limits are tested from both sides: ED 9F BF is U+D7FF and ED A0 80 the surrogate
// U+D800, F4 8F BF BF is U+10FFFF and F4 90 80 80 one past it.
TEST(Utf8, WellFormedOnly) {
  struct Row {
    const char* name;
    std::string bytes;
    bool utf8;
  } rows[] = {
      {"empty", "", true},
      {"ascii", "abc", true},
      {"nul inside", std::string("a\0b", 3), true},
      {"two-byte", "\xC2\xA3", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"mixed text", "caf\u00e9 \U0001F600", true},
      {"last before the surrogates", "\xED\x9F\xBF", true},
      {"last code point", "\xF4\x8F\xBF\xBF", true},
      {"overlong two-byte", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte past F4", "\xF5\x80\x80\x80", false},
      {"truncated", "\xE2\x82", false},
      {"truncated four-byte", "\xF0\x9F\x98", false},
      {"lone continuation", "\x80", false},
      {"byte FF", "\xFF", false},
      {"ascii where a continuation belongs", "\xC2\x41", false},
      {"valid then invalid", "abc\xC2", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_utf8(row.bytes), row.utf8);
  }
}

TEST(Utf8, DecodesOneCodePointAtAPosition) {
  struct Row {
    const char* name;
    std::string bytes;
    std::size_t pos;
    char32_t value;  // 0 with length 0: not decodable there
    std::size_t length;
  } rows[] = {
      {"ascii", "ab", 1, U'b', 1},
      {"pound", "\xC2\xA3", 0, 0xA3, 2},
      {"euro after ascii", "x\xE2\x82\xAC", 1, 0x20AC, 3},
      {"emoji", "\xF0\x9F\x98\x80", 0, 0x1F600, 4},
      {"inside a sequence", "\xC2\xA3", 1, 0, 0},
      {"cut at the end", "a\xE2\x82", 1, 0, 0},
  };
  // For the euro, E2 82 AC gives the bits 2, 02 and 2C, joined as 0x2000 + 0x80 + 0x2C = 0x20AC.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto cp = decode_utf8(row.bytes, row.pos);
    // Leaves the test on a mismatch, so a refused position is never compared by value.
    ASSERT_EQ(cp.has_value(), row.length != 0);
    if (cp) {
      EXPECT_EQ(cp->value, row.value);
      EXPECT_EQ(cp->length, row.length);
    }
  }
}

}  // namespace
}  // namespace common
