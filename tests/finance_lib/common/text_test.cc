/*
 * Checks text helpers that work on UTF-8 bytes and put up with malformed input: trimming and
 * skipping blanks, comparing and searching without regard to ASCII case, and escaping a value for
 * a log line. The WhiteSpace argument picks which characters count as blank, so the caller's
 * choice decides whether a no-break space or a control such as 0x1C is trimmed. Bytes that form no
 * character are kept by trimming and written as hex by escaping.
 */
#include "finance_lib/common/text.h"

#include <string>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(TrimWhiteSpace, EachSetAtTheEndsOnly) {
  struct Row {
    const char* name;
    WhiteSpace set;
    std::string in;
    std::string out;
  };
  const WhiteSpace ASCII = WhiteSpace::ascii, UNICODE = WhiteSpace::unicode,
                   SEPARATORS = WhiteSpace::unicode_and_separators;
  const Row rows[] = {
      {"plain", SEPARATORS, "1234", "1234"},
      {"ascii blanks", UNICODE, " \t a b \r\n", "a b"},
      {"every ascii blank", SEPARATORS, " \t\n\v\f\r1234 ", "1234"},
      {"ideographic and no-break space", UNICODE, "\u3000x\u00a0", "x"},
      {"unicode blanks", SEPARATORS, "\u0085\u00a0\u16801 2\u2028\u2029\u202f\u205f\u3000", "1 2"},
      {"en quad to hair space", UNICODE, "\u2000\u2005x\u200a", "x"},
      {"zero-width space is not blank", SEPARATORS, "\u200b12", "\u200b12"},
      {"pound sign is not blank", UNICODE, "\u00a3", "\u00a3"},
      {"only blanks", SEPARATORS, " \u00a0 ", ""},
      {"only ascii blanks", UNICODE, "   ", ""},
      {"empty", UNICODE, "", ""},
      {"four-byte character", SEPARATORS, "\U0001F600x", "\U0001F600x"},
      {"stray bytes kept", SEPARATORS, "\xff\xfe 1", "\xff\xfe 1"},
      {"cut sequence at the end kept", SEPARATORS, "12\xe3\x80", "12\xe3\x80"},
      {"blank after a cut sequence", UNICODE, "1\xe3 \u3000", "1\xe3"},
      // The sets differ exactly here.
      {"separators trimmed by the wider set", SEPARATORS, "\x1c 1234\x1f", "1234"},
      {"separators kept by the unicode set", UNICODE, "\x1c 1234\x1f", "\x1c 1234\x1f"},
      {"separators kept by the ascii set", ASCII, "\x1c 12\x1f", "\x1c 12\x1f"},
      {"ascii set trims ascii blanks", ASCII, " \t\n\v\f\r12.5\r\n", "12.5"},
      {"ascii set keeps no-break space", ASCII, "\u00a0 12 \u00a0", "\u00a0 12 \u00a0"},
      {"ascii set keeps next line", ASCII, "\u008512", "\u008512"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trim_white_space(row.in, row.set), row.out);
  }
}

TEST(WhiteSpaceLength, WholeCharactersInsideTheText) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t pos;
    // Counted in bytes; 0 means that no whole blank starts at pos, which covers the end of the
    // text and a position inside a character.
    std::size_t length;
  } rows[] = {
      {"space", "a b", 1, 1},
      {"letter", "a b", 0, 0},
      {"at the end", "a", 1, 0},
      {"no-break space", "\u00a0", 0, 2},
      {"ideographic space", "x\u3000", 1, 3},
      {"cut sequence", "\xe3\x80", 0, 0},
      {"continuation byte of a blank", "\u3000", 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(white_space_length_at(row.text, row.pos, WhiteSpace::unicode), row.length);
  }
  // The result is a byte position: blanks of 1, 2 and 3 bytes put the x at 6.
  EXPECT_EQ(skip_white_space(" \u00a0\u3000x ", 0, WhiteSpace::unicode), 6u);
  // When blanks run to the end, the result is the size of the text.
  EXPECT_EQ(skip_white_space("x ", 1, WhiteSpace::unicode), 2u);
}

// The bracket and at-sign rows differ by 0x20, just as A and a do, so folding by that bit without
// a range check would make them equal. The last byte of the two accented letters differs by 0x20
// as well.
TEST(AsciiCase, OnlyLettersAToZFold) {
  struct Row {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
  } rows[] = {
      {"same", "localhost", "localhost", true},
      {"mixed case", "LocalHost:8080", "localhost:8080", true},
      {"scheme", "HTTP://", "http://", true},
      {"different length", "date", "dates", false},
      {"brackets are not letters", "[", "{", false},
      {"at sign is not a letter", "@", "`", false},
      {"accented letters are not folded", "\u00c9", "\u00e9", false},
      {"empty", "", "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(equals_ignoring_ascii_case(row.a, row.b), row.equal);
    EXPECT_EQ(equals_ignoring_ascii_case(row.b, row.a), row.equal);
  }
  EXPECT_EQ(ascii_lower('Q'), 'q');
  // A byte above ASCII may be part of a longer UTF-8 sequence, so changing it could turn one
  // character into another.
  EXPECT_EQ(ascii_lower('\xC9'), '\xC9');
}

// An empty word is found in any text, even an empty one.
TEST(AsciiCase, ContainsIgnoringCase) {
  struct Row {
    const char* name;
    std::string text;
    std::string word;
    bool found;
  } rows[] = {
      {"lower case text", "market buy", "BUY", true},
      {"inside a longer word", "Dividends", "DIVIDEND", true},
      {"at the start", "Sell", "SELL", true},
      {"cut short", "SEL", "SELL", false},
      {"absent", "Deposit", "BUY", false},
      {"empty word", "anything", "", true},
      {"empty word in empty text", "", "", true},
      {"empty text", "", "BUY", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(contains_ignoring_ascii_case(row.text, row.word), row.found);
  }
}

TEST(EscapeForLog, OneLineWhateverTheValue) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  } rows[] = {
      {"plain", "salary", "salary"},
      {"newline forging a line", "abc\nERROR GET /: forged", "abc\\nERROR GET /: forged"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
      {"terminal escape", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"nul and delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"backslash itself", "C:\\x", "C:\\\\x"},
      {"C1 control", "\u009b31m", "\\u009b31m"},
      {"line separator", "a\u2028b", "a\\u2028b"},
      {"bidirectional override", "\u202egnp.exe", "\\u202egnp.exe"},
      {"stray byte", "\xff\xc3", "\\xff\\xc3"},
      {"text beyond ASCII stays", "\u00a3 \u00e9t\u00e9 \u4e2d", "\u00a3 \u00e9t\u00e9 \u4e2d"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(escape_for_log(row.in), row.out);
  }
}

}  // namespace
}  // namespace common
