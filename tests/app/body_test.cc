#include "app/body.h"

#include <gtest/gtest.h>

namespace {

struct SampleIn {
  std::string name;
  double amount = 0;
  std::optional<std::string> note;
  std::optional<double> units;
  bool liquid = true;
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
      EXPECT_EQ(problems, nlohmann::json::parse(r.expected));
    } else {
      EXPECT_EQ(problems[0]["loc"][0], "body");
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
  EXPECT_NO_THROW(app::parse_untrusted_json<nlohmann::json>(in_strings));
  EXPECT_EQ(problems_of("{\"name\": " + nested(100) + "}"),
            R"([{"loc":["body"],"msg":"the JSON is nested more than 64 levels deep",
                 "type":"value_error.jsondecode"}])"_json);
}

}  // namespace
