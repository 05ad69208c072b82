#include "finance_lib/csv_import/csv_reader.h"

#include <algorithm>
#include <unordered_map>

namespace csv_import {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Steps over one line end: LF, CR LF or CR.
size_t skip_line_end(std::string_view s, size_t pos) {
  if (pos >= s.size()) return pos;
  if (s[pos] == '\n') return pos + 1;
  if (s[pos] != '\r') return pos;
  return pos + 1 < s.size() && s[pos + 1] == '\n' ? pos + 2 : pos + 1;
}

// The separator, line end or end of text that ends the unquoted text starting at `pos`.
size_t unquoted_end(std::string_view s, size_t pos, char sep) {
  while (pos < s.size() && s[pos] != sep && !is_line_end(s[pos])) ++pos;
  return pos;
}

// The cell at `pos` as a view into the text, when it reads as it is written: unquoted, or
// quoted with no "" inside and nothing between the closing quote and the separator. Then
// `pos` moves to the separator, line end or end of text after the cell.
std::optional<std::string_view> plain_cell(std::string_view s, size_t& pos, char sep) {
  if (pos >= s.size() || s[pos] != '"') {
    size_t end = unquoted_end(s, pos, sep);
    std::string_view cell = s.substr(pos, end - pos);
    pos = end;
    return cell;
  }
  size_t quote = s.find('"', pos + 1);
  if (quote == std::string_view::npos) {  // never closed: the cell runs to the end
    std::string_view cell = s.substr(pos + 1);
    pos = s.size();
    return cell;
  }
  size_t after = quote + 1;
  if (after < s.size() && s[after] != sep && !is_line_end(s[after])) return std::nullopt;
  std::string_view cell = s.substr(pos + 1, quote - pos - 1);
  pos = after;
  return cell;
}

// Appends the cell at `pos` to `out` with its quoting undone: a quoted part ("" for one quote,
// a quote never closed runs to the end), then whatever follows up to the separator. Gives the
// position of the separator, line end or end of text after the cell.
size_t decode_cell(std::string_view s, size_t pos, char sep, std::string& out) {
  const size_t n = s.size();
  if (pos < n && s[pos] == '"') {
    ++pos;
    while (true) {
      size_t quote = s.find('"', pos);
      if (quote == std::string_view::npos) {
        out.append(s.substr(pos));
        return n;
      }
      out.append(s.substr(pos, quote - pos));
      pos = quote + 1;
      if (pos < n && s[pos] == '"') {  // "" stands for one quote
        out.push_back('"');
        ++pos;
        continue;
      }
      break;
    }
  }
  size_t end = unquoted_end(s, pos, sep);
  out.append(s.substr(pos, end - pos));
  return end;
}

// Reads the record at the cursor (which may start with a separator but not a line end) and
// steps over its line end.
void read_cells(CsvCursor& c, std::vector<std::string_view>& cells) {
  const std::string_view s = c.text;
  cells.clear();
  c.decoded.clear();
  c.decoded_cells.clear();
  while (true) {
    size_t pos = c.pos;
    if (auto cell = plain_cell(s, pos, c.separator)) {
      cells.push_back(*cell);
    } else {
      size_t begin = c.decoded.size();
      pos = decode_cell(s, c.pos, c.separator, c.decoded);
      c.decoded_cells.insert(c.decoded_cells.end(), {cells.size(), begin, c.decoded.size()});
      cells.emplace_back();
    }
    if (pos < s.size() && s[pos] == c.separator) {
      c.pos = pos + 1;
      continue;
    }
    c.pos = skip_line_end(s, pos);
    break;
  }
  // Views into `decoded` are taken only now that it has stopped growing.
  const std::string_view decoded = c.decoded;
  for (size_t k = 0; k < c.decoded_cells.size(); k += 3) {
    size_t begin = c.decoded_cells[k + 1];
    cells[c.decoded_cells[k]] = decoded.substr(begin, c.decoded_cells[k + 2] - begin);
  }
}

// ";" when the header line, outside quotes, has a semicolon and no comma, as spreadsheets write
// CSV where the comma is the decimal point; "," otherwise. A header with any comma keeps it.
char header_separator(std::string_view s, size_t pos) {
  bool quoted = false, semicolon = false;
  for (; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == ',') return ',';
      if (is_line_end(c)) break;
      if (c == ';') semicolon = true;
    }
  }
  return semicolon ? ';' : ',';
}

}  // namespace

std::optional<std::string_view> CsvTable::cell(size_t row, size_t field) const {
  size_t first = row_starts[row];
  size_t column = field_columns[field];
  if (column >= row_starts[row + 1] - first) return std::nullopt;
  size_t k = first + column;
  size_t begin = k == 0 ? 0 : cell_ends[k - 1];
  return std::string_view(cells).substr(begin, cell_ends[k] - begin);
}

std::optional<size_t> CsvTable::field_index(std::string_view name) const {
  auto it = std::find(fieldnames.begin(), fieldnames.end(), name);
  if (it == fieldnames.end()) return std::nullopt;
  return static_cast<size_t>(it - fieldnames.begin());
}

void read_header(CsvCursor& cursor, std::vector<std::string>& fieldnames,
                 std::vector<size_t>& field_columns) {
  fieldnames.clear();
  field_columns.clear();
  if (cursor.pos >= cursor.text.size()) return;
  if (is_line_end(cursor.text[cursor.pos])) {  // an empty first line: no names
    cursor.pos = skip_line_end(cursor.text, cursor.pos);
    return;
  }
  cursor.separator = header_separator(cursor.text, cursor.pos);
  std::vector<std::string_view> names;
  read_cells(cursor, names);
  std::unordered_map<std::string_view, size_t> index;
  for (size_t c = 0; c < names.size(); ++c) {
    auto [it, added] = index.try_emplace(names[c], fieldnames.size());
    if (added) {
      fieldnames.emplace_back(names[c]);
      field_columns.push_back(c);
    } else {
      field_columns[it->second] = c;  // a repeated name reads from its later column
    }
  }
}

bool read_record(CsvCursor& cursor, std::vector<std::string_view>& cells) {
  const std::string_view s = cursor.text;
  while (cursor.pos < s.size() && is_line_end(s[cursor.pos])) {  // an empty line is no row
    cursor.pos = skip_line_end(s, cursor.pos);
  }
  if (cursor.pos >= s.size()) return false;
  read_cells(cursor, cells);
  return true;
}

CsvTable read_csv(std::string_view text) {
  CsvTable table;
  CsvCursor cursor;
  cursor.text = text;
  read_header(cursor, table.fieldnames, table.field_columns);

  // Sized once from upper bounds, so the buffers never move while a large file is read.
  std::string_view rest = text.substr(cursor.pos);
  auto count = [&](char c) { return static_cast<size_t>(std::count(rest.begin(), rest.end(), c)); };
  size_t line_ends = count('\n') + count('\r');
  size_t separators = count(cursor.separator);
  table.cells.reserve(rest.size());
  table.cell_ends.reserve(separators + line_ends + 1);
  table.row_starts.reserve(line_ends + 2);

  table.row_starts.push_back(0);
  std::vector<std::string_view> cells;
  while (read_record(cursor, cells)) {
    for (std::string_view cell : cells) {
      table.cells.append(cell);
      table.cell_ends.push_back(table.cells.size());
    }
    table.row_starts.push_back(table.cell_ends.size());
  }
  return table;
}

}  // namespace csv_import
