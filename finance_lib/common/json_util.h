// Small pieces shared by the JSON writers and readers: optional members written as null, and
// a nesting check run over untrusted text before it is parsed.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common {

// The value of `v` as JSON, or null when it is empty.
template <class T>
nlohmann::ordered_json nullable(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// `write(*v)` for a record with its own writer, or null when `v` is empty.
template <class T, class Write>
nlohmann::ordered_json nullable(const std::optional<T>& v, Write write) {
  return v ? nlohmann::ordered_json(write(*v)) : nlohmann::ordered_json(nullptr);
}

// Whether arrays and objects in the JSON `text` nest deeper than `max_depth`, in one pass and
// without building anything. Brackets inside strings do not count; text that is not JSON is
// left to the parser. Each reader keeps its own limit.
bool nests_deeper_than(std::string_view text, int max_depth);

}  // namespace common
