// The refusals of the domain. Each carries the one-line message the user sees, so the HTTP
// edge only chooses a status: NotFound for a record that does not exist, Invalid for a request
// a rule refuses.
#pragma once

#include <stdexcept>

namespace portfolio {

// The record the request names does not exist ("account not found").
struct NotFound : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A rule of the data refuses the request ("holdings can only be added to investment accounts").
struct Invalid : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace portfolio
