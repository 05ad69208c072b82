// The domain's one vocabulary of refusal: a kind, the message the user reads, and the request
// member at fault. Every layer below the HTTP edge refuses a request by throwing a Refusal; the
// edge chooses the status from the kind alone, and the page chooses its words from the kind and
// the field, never from the message.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace common {

enum class RefusalKind {
  not_found,        // the record the request names does not exist
  invalid,          // a rule of the data refuses the request
  unreadable_file,  // a file sent to be read (an export, a CSV upload) cannot be used
  column_choice,    // the columns chosen for a CSV file cannot be used with it
};

// The kind's name as the API writes it: "not_found", "invalid", ...
std::string_view kind_name(RefusalKind kind);

// A refused request; what() is the message, as the user reads it. Nothing was changed.
struct Refusal : std::runtime_error {
  Refusal(RefusalKind refusal_kind, const std::string& message,
          std::optional<std::string> member = std::nullopt)
      : std::runtime_error(message), kind(refusal_kind), field(std::move(member)) {}

  RefusalKind kind;
  std::optional<std::string> field;  // the request member at fault; none for the whole request
};

}  // namespace common
