// Reading CSV text into a header and data rows: comma-separated, double-quote quoting (a quoted
// cell may hold commas, line breaks and "" for one quote), lines ending in LF, CR LF or CR.
// A file whose header line has semicolons and no comma is read with ";" in place of ",".
// Spaces around cells belong to the cells. Reading never fails and takes time linear in the
// text: malformed quoting is read leniently (a quote inside an unquoted cell is an ordinary
// character, text after a closing quote joins the cell, a quote left open runs to the end).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace csv_import {

// The file's header and data rows. The decoded cells are kept back to back in one buffer, so a
// large file costs about one copy of its text plus one index entry per cell.
struct CsvTable {
  // The header row's names in file order; a name written twice is listed once, at its first
  // position. Empty when the first line of the text is empty.
  std::vector<std::string> fieldnames;
  // For each name, the column its cells come from: the last column of that name.
  std::vector<size_t> field_columns;

  // Data rows: completely empty lines are skipped; a record whose quoted cell spans several
  // lines is one row. Row r is the file's row number r + 2 (the header is row 1).
  size_t row_count() const { return row_starts.empty() ? 0 : row_starts.size() - 1; }
  // The cell of row `row` under name `field`; null when the row has no cell there.
  std::optional<std::string_view> cell(size_t row, size_t field) const;
  // Index of `name` in `fieldnames`, if present.
  std::optional<size_t> field_index(std::string_view name) const;

  std::string cells;               // every data cell's text, back to back
  std::vector<size_t> cell_ends;   // end offset in `cells` of each cell
  std::vector<size_t> row_starts;  // first cell of each row, then the total cell count
};

// Reads the whole text. The first record is the header row.
CsvTable read_csv(std::string_view text);

// A place in CSV text, for reading a large file record by record without keeping its rows.
struct CsvCursor {
  std::string_view text;
  size_t pos = 0;
  char separator = ',';  // decided by read_header
  // Cells whose quoting had to be undone ("" inside quotes, text after a closing quote) are
  // decoded here, and stay valid until the next record is read. Most cells need no decoding.
  std::string decoded;
  std::vector<size_t> decoded_cells;  // (cell, begin, end) for each decoded cell of the record
};

// Reads the header row at the start of the cursor's text into `fieldnames` and `field_columns`,
// as `CsvTable` describes them, and decides the cursor's separator from it.
void read_header(CsvCursor& cursor, std::vector<std::string>& fieldnames,
                 std::vector<size_t>& field_columns);

// Reads the next data record into `cells`, one view per cell in column order, skipping empty
// lines; false at the end of the text. The views point into the text or into
// `cursor.decoded`, and are valid until the next call.
bool read_record(CsvCursor& cursor, std::vector<std::string_view>& cells);

}  // namespace csv_import
