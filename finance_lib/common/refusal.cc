/*
 * Maps each refusal kind to its fixed API text; a value outside the enumerators falls past the
 * switch and reads as "invalid".
 */
#include "finance_lib/common/refusal.h"

namespace common {

std::string_view kind_name(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::not_found:
      return "not_found";
    case RefusalKind::invalid:
      return "invalid";
    case RefusalKind::unreadable_file:
      return "unreadable_file";
    case RefusalKind::column_choice:
      return "column_choice";
  }
  return "invalid";
}

}  // namespace common
