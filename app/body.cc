/*
 * Holds the parts of body reading that do not depend on the request type. parse_object turns text
 * into JSON and parser exceptions into 422 errors; the templates in the header then call
 * max_chars_of and check_value for each member present and collect failures through add_problem.
 */
#include "app/body.h"

#include <algorithm>
#include <cmath>

#include "finance_lib/common/json_util.h"

namespace app {

bool nests_too_deep(std::string_view text) {
  return common::nests_deeper_than(text, MAX_JSON_DEPTH);
}

}  // namespace app

namespace app::detail {

std::size_t max_chars_of(std::string_view name) {
  return name == "note" || name == "notes" ? MAX_NOTE_CHARS : MAX_TEXT_CHARS;
}

std::optional<std::pair<std::string, std::string>> check_value(const nlohmann::json& value,
                                                               Kind kind, std::size_t max_chars) {
  switch (kind) {
    case Kind::text: {
      if (!value.is_string()) return std::pair{"str type expected", "type_error.str"};
      // Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
      const auto& text = value.get_ref<const std::string&>();
      // Bytes are compared first because a text never has more characters than bytes, so short
      // texts skip the count. With a limit of 200, 150 times "é" is 300 bytes and gets counted:
      // the 150 continuation bytes are left out, 150 remain, and it passes.
      if (text.size() > max_chars &&
          static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
          })) > max_chars) {
        return std::pair{"ensure this value has at most " + std::to_string(max_chars) +
                             " characters",
                         std::string("value_error.any_str.max_length")};
      }
      return std::nullopt;
    }
    case Kind::number:
      if (!value.is_number()) return std::pair{"value is not a valid float", "type_error.float"};
      // JSON text cannot spell NaN or infinity, and the parser already throws on 1e999; this keeps
      // the rule for values built in another way.
      if (!std::isfinite(value.get<double>())) {
        return std::pair{"value is not a finite number", "value_error.number.not_finite"};
      }
      return std::nullopt;
    case Kind::boolean:
      if (!value.is_boolean())
        return std::pair{"value could not be parsed to a boolean", "type_error.bool"};
      return std::nullopt;
  }
  return std::nullopt;
}

void add_problem(nlohmann::json& problems, const std::string& member, const std::string& msg,
                 const std::string& type) {
  problems.push_back({{"loc", {"body", member}}, {"msg", msg}, {"type", type}});
}

// An array or a bare value such as 5 is returned as parsed; read_json_as is what refuses it.
nlohmann::json parse_object(const std::string& text) {
  try {
    return parse_untrusted_json<nlohmann::json>(text);
  } catch (const JsonTooDeep& e) {
    nlohmann::json problems = nlohmann::json::array();
    problems.push_back({{"loc", {"body"}}, {"msg", e.what()}, {"type", "value_error.jsondecode"}});
    throw ApiError{422, problems};
  } catch (const nlohmann::json::parse_error& e) {
    // Caught before the general exception below, which is its base class. An empty body ends here
    // too, and loc carries the parser's byte position.
    nlohmann::json problems = nlohmann::json::array();
    problems.push_back({{"loc", {"body", e.byte}},
                        {"msg", "the body is not valid JSON"},
                        {"type", "value_error.jsondecode"}});
    throw ApiError{422, problems};
  } catch (const nlohmann::json::exception&) {
    // A number too large for a double.
    nlohmann::json problems = nlohmann::json::array();
    problems.push_back({{"loc", {"body"}},
                        {"msg", "the body holds a number that is out of range"},
                        {"type", "value_error.jsondecode"}});
    throw ApiError{422, problems};
  }
}

}  // namespace app::detail
