/*
 * Checks two JSON helpers: a scan of raw text that tells whether brackets nest beyond a limit, and
 * a conversion of optionals that turns empty into null. The scan does not judge whether the text
 * is valid JSON.
 */
#include "finance_lib/common/json_util.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace common {
namespace {

// Opens all brackets before closing them, so nested(3) is [[[]]] and the depth equals the
// argument.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(NestsDeeperThan, CountsOnlyBracketsOutsideStrings) {
  struct Row {
    const char* name;
    std::string text;
    int max_depth;
    bool deeper;
  };
  const Row rows[] = {
      {"at the limit", nested(64), 64, false},
      {"one past the limit", nested(65), 64, true},
      {"at a smaller limit", nested(32), 32, false},
      {"past a smaller limit", nested(33), 32, true},
      {"objects count too", R"({"a": {"b": {"c": 1}}})", 2, true},
      {"siblings do not add up", "[[],[],[]]", 2, false},
      {"unclosed flood", std::string(1 << 20, '['), 64, true},
      {"brackets in a string", "[\"" + std::string(100, '[') + "\"]", 64, false},
      {"escaped quote keeps the string open",
       "[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]", 64, false},
      {"escaped backslash ends before the quote", "[\"\\\\\"" + nested(64) + "]", 64, true},
      {"empty text", "", 0, false},
      {"not JSON is left to the parser", "]]]]}", 0, false},
  };
  // In the row with the escaped backslash the string closes right after the pair, so the outer
  // bracket and the 64 behind it reach 65, one past the limit.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(nests_deeper_than(row.text, row.max_depth), row.deeper);
  }
}

TEST(Nullable, EmptyIsNull) {
  EXPECT_EQ(nullable(std::optional<double>{}), nlohmann::ordered_json(nullptr));
  // Zero and the empty string are values and must not turn into null.
  EXPECT_EQ(nullable(std::optional<double>{0.0}), nlohmann::ordered_json(0.0));
  EXPECT_EQ(nullable(std::optional<std::string>{""}), nlohmann::ordered_json(""));
  auto record = [](int v) { return nlohmann::ordered_json{{"n", v}}; };
  EXPECT_EQ(nullable(std::optional<int>{7}, record), nlohmann::ordered_json::parse(R"({"n": 7})"));
  EXPECT_EQ(nullable(std::optional<int>{}, record), nlohmann::ordered_json(nullptr));
}

}  // namespace
}  // namespace common
