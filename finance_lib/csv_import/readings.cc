/*
 * Each cell sets sticky flags for what it proves about the file, and decide() turns them into the
 * single reading that read_date and read_number then apply to every cell.
 */
#include "finance_lib/csv_import/readings_internal.h"

#include "finance_lib/csv_import/cells_internal.h"

namespace csv_import {

void ReadingEvidence::see_date(std::optional<std::string_view> cell) {
  if (day_first_only_) return;  // nothing can make the file month first any more
  // A cell that reads both ways, such as 03/04/2024, sets neither flag.
  SlashDateReadings r = slash_date_readings(cell);
  if (r.day_first && !r.month_first) day_first_only_ = true;
  if (r.month_first && !r.day_first) month_first_only_ = true;
}

void ReadingEvidence::see_number(std::optional<std::string_view> cell) {
  // One thousands comma already makes decide() reject decimal commas, so later cells cannot change
  // the outcome.
  if (thousands_comma_ || !cell || cell->find(',') == std::string_view::npos) return;
  switch (number_form(cell)) {
    case NumberForm::decimal_comma:
      decimal_comma_ = true;
      break;
    case NumberForm::thousands_comma:
      thousands_comma_ = true;
      break;
    case NumberForm::none:
      break;
  }
}

Readings ReadingEvidence::decide() const {
  Readings r;
  // Conflicting evidence leaves this false, just as no evidence does.
  r.month_first = month_first_only_ && !day_first_only_;
  r.decimal_comma = decimal_comma_ && !thousands_comma_;
  return r;
}

std::optional<std::string> read_date(std::optional<std::string_view> cell,
                                     const Readings& readings) {
  return readings.month_first ? _try_parse_date_month_first(cell) : _try_parse_date(cell);
}

std::optional<double> read_number(std::optional<std::string_view> cell, const Readings& readings) {
  return readings.decimal_comma ? _try_parse_decimal_comma(cell) : _try_parse_number(cell);
}

}  // namespace csv_import
