// One reading of dates and numbers for a whole file. Whether slash dates are month first and
// whether "," is the decimal point cannot be told from one cell ("03/04/2024", "1,234"), but
// usually can from the column: the evidence of every cell is gathered first, then one reading
// is decided and every cell of the file is read with it.
// Internal to csv_import: both readers share it, and its tests reach it here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "finance_lib/csv_import/holdings_csv.h"

namespace csv_import {

// What the cells of a file's date column and numeric columns say about how it was written.
class ReadingEvidence {
 public:
  // A cell of the date column; every cell counts, including those of rows later ignored.
  void see_date(std::optional<std::string_view> cell);
  // A cell of a numeric column the reader uses.
  void see_number(std::optional<std::string_view> cell);
  // Month first when some slash date reads only month first and none only day first; decimal
  // commas when some number has one and none is written 1,234.50. Otherwise the usual reading.
  Readings decide() const;

 private:
  bool month_first_only_ = false;
  bool day_first_only_ = false;
  bool decimal_comma_ = false;
  bool thousands_comma_ = false;
};

// A date or a number cell read the way `readings` says.
std::optional<std::string> read_date(std::optional<std::string_view> cell,
                                     const Readings& readings);
std::optional<double> read_number(std::optional<std::string_view> cell, const Readings& readings);

}  // namespace csv_import
