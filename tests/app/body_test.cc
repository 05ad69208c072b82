/*
 * Checks how a JSON request body becomes a struct and what the answer says when it can't. SampleIn
 * describes its members in a field table, read_json_as fills a struct from it, and problems_of
 * puts parse_object in front to start from raw text and returns the detail of the error thrown.
 * The last test calls parse_untrusted_json directly, because the depth limit applies before any
 * struct is involved.
 */
#include "app/body.h"

#include <gtest/gtest.h>

namespace {

struct SampleIn {
  std::string name;
  double amount = 0;
  std::optional<std::string> note;
  std::optional<double> units;
  bool liquid = true;
  // Each entry gives the JSON name, the member to fill and whether it is required. `liquid` is not
  // required though it is a plain bool, so leaving it out or sending null keeps the true set
  // above.
  static const std::vector<app::Field<SampleIn>>& fields() {
    static const std::vector<app::Field<SampleIn>> f = {
        {"name", &SampleIn::name, true},   {"amount", &SampleIn::amount, true},
        {"note", &SampleIn::note, false},  {"units", &SampleIn::units, false},
        {"liquid", &SampleIn::liquid, false},
    };
    return f;
  }
};

nlohmann::json problems_of(const std::string& text) {
  try {
    app::read_json_as<SampleIn>(app::detail::parse_object(text));
  } catch (const app::ApiError& e) {
    EXPECT_EQ(e.status, 422);
    return e.detail;
  }
  // Accepted text gives a JSON null, which is no array, so a caller that expects problems fails
  // instead of passing unnoticed.
  return nullptr;
}

TEST(Body, ReadsMembersAndKeepsDefaults) {
  auto in = app::read_json_as<SampleIn>(
      R"({"name": "ISA", "amount": 5, "note": null, "extra": [1, 2]})"_json);
  EXPECT_EQ(in.name, "ISA");
  EXPECT_EQ(in.amount, 5.0);
  EXPECT_FALSE(in.note.has_value());
  EXPECT_FALSE(in.units.has_value());
  EXPECT_TRUE(in.liquid);
  auto in2 = app::read_json_as<SampleIn>(
      R"({"name": "", "amount": -1.5, "units": 0, "liquid": false, "note": " x "})"_json);
  // Zero is a value, not an absence: an empty optional would not equal 0.0.
  EXPECT_EQ(in2.units, 0.0);
  EXPECT_FALSE(in2.liquid);
  EXPECT_EQ(in2.note, " x ");
  auto in3 = app::read_json_as<SampleIn>(R"({"name": "a", "amount": 1, "liquid": null})"_json);
  EXPECT_TRUE(in3.liquid);
}

TEST(Body, RefusalsNameEveryOffendingMember) {
  struct Row {
    const char* name;
    const char* body;
    // nullptr where only the place of the first problem is checked, not its wording.
    const char* expected;
  } rows[] = {
      {"not json", "{", nullptr},
      {"not an object", "[1]",
       R"([{"loc":["body"],"msg":"value is not a valid dict","type":"type_error.dict"}])"},
      {"missing and null required", R"({"amount": null})",
       R"([{"loc":["body","name"],"msg":"field required","type":"value_error.missing"},
           {"loc":["body","amount"],"msg":"none is not an allowed value","type":"type_error.none.not_allowed"}])"},
      {"number as string", R"({"name": "a", "amount": "12.5"})",
       R"([{"loc":["body","amount"],"msg":"value is not a valid float","type":"type_error.float"}])"},
      {"0 or 1 for a boolean", R"({"name": "a", "amount": 1, "liquid": 1})",
       R"([{"loc":["body","liquid"],"msg":"value could not be parsed to a boolean","type":"type_error.bool"}])"},
      {"number for text", R"({"name": 5, "amount": 1})",
       R"([{"loc":["body","name"],"msg":"str type expected","type":"type_error.str"}])"},
      {"overflowing number", R"({"name": "a", "amount": 1e400})", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto problems = problems_of(r.body);
    ASSERT_TRUE(problems.is_array());
    if (r.expected) {
      // Compares whole arrays, so the number of problems and their order count too: `name` before
      // `amount`, as in fields().
      EXPECT_EQ(problems, nlohmann::json::parse(r.expected));
    } else {
      EXPECT_EQ(problems[0]["loc"][0], "body");
    }
  }
}

// Text is limited in characters, not bytes: 200 for a name, 2,000 for a note.
TEST(Body, TextMembersHaveALengthLimit) {
  auto body = [](const std::string& name, const std::string& note) {
    return nlohmann::json{{"name", name}, {"amount", 1}, {"note", note}};
  };
  // 200 of these make 400 bytes but 200 characters, so a limit counted in bytes would refuse them.
  std::string pound;  // "£" is two bytes of UTF-8
  for (int i = 0; i < 200; ++i) pound += "\xC2\xA3";
  struct Row {
    const char* name;
    nlohmann::json body;
    const char* refused;  // the member refused, or nullptr
  } rows[] = {
      {"a name of 200 characters", body(std::string(200, 'a'), ""), nullptr},
      {"a name of 201 characters", body(std::string(201, 'a'), ""), "name"},
      {"200 two-byte characters", body(pound, ""), nullptr},
      {"a 20 MB symbol", body(std::string(20u << 20, 'A'), ""), "name"},
      {"a note of 2,000 characters", body("x", std::string(2000, 'n')), nullptr},
      {"a note of 2,001 characters", body("x", std::string(2001, 'n')), "note"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      app::read_json_as<SampleIn>(row.body);
      EXPECT_EQ(row.refused, nullptr);
    } catch (const app::ApiError& e) {
      // Has to stop the test here, as the string_view below can't be made from nullptr.
      ASSERT_NE(row.refused, nullptr);
      EXPECT_EQ(e.status, 422);
      const std::size_t limit = std::string_view(row.refused) == "note" ? 2000 : 200;
      EXPECT_EQ(e.detail, nlohmann::json::array({{{"loc", {"body", row.refused}},
                                                  {"msg", "ensure this value has at most " +
                                                              std::to_string(limit) +
                                                              " characters"},
                                                  {"type", "value_error.any_str.max_length"}}}));
    }
  }
}

TEST(ParseUntrustedJson, NestingIsBoundedAtTheLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW(app::parse_untrusted_json<nlohmann::json>(nested(app::MAX_JSON_DEPTH)));
  EXPECT_THROW(app::parse_untrusted_json<nlohmann::json>(nested(app::MAX_JSON_DEPTH + 1)),
               app::JsonTooDeep);
  // Refused before anything is built, so an unclosed flood costs one pass.
  EXPECT_THROW(app::parse_untrusted_json<nlohmann::ordered_json>(std::string(1 << 20, '[')),
               app::JsonTooDeep);
  // Brackets in strings, escaped quotes among them, are text, not nesting.
  const std::string in_strings =
      "[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]";
  // One array holding one string, so the depth is 1. A scan that took the escaped quote for the
  // end of the string would count the hundred braces after it as levels and refuse the text.
  EXPECT_NO_THROW(app::parse_untrusted_json<nlohmann::json>(in_strings));
  // The loc is the whole body, although the depth lies in `name`: the text is refused before any
  // member is read.
  EXPECT_EQ(problems_of("{\"name\": " + nested(100) + "}"),
            R"([{"loc":["body"],"msg":"the JSON is nested more than 64 levels deep",
                 "type":"value_error.jsondecode"}])"_json);
}

}  // namespace
