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

// Reads the record that starts at `pos` (which is not a line end): appends each cell's text to
// `out` and its end offset to `ends`. Gives the position after the record's line end.
size_t read_record(std::string_view s, size_t pos, std::string& out, std::vector<size_t>& ends) {
  const size_t n = s.size();
  while (true) {
    if (pos < n && s[pos] == '"') {
      ++pos;
      while (true) {
        size_t quote = s.find('"', pos);
        if (quote == std::string_view::npos) {  // never closed: the cell runs to the end
          out.append(s.substr(pos));
          pos = n;
          break;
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
    // An unquoted cell, or whatever follows a closing quote up to the separator.
    size_t start = pos;
    while (pos < n && s[pos] != ',' && !is_line_end(s[pos])) ++pos;
    out.append(s.substr(start, pos - start));
    ends.push_back(out.size());
    if (pos < n && s[pos] == ',') {
      ++pos;
      continue;
    }
    return skip_line_end(s, pos);
  }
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

CsvTable read_csv(std::string_view text) {
  CsvTable table;
  if (text.empty()) return table;

  size_t pos = 0;
  {
    std::string header_text;
    std::vector<size_t> header_ends;
    if (!is_line_end(text[0])) {
      pos = read_record(text, 0, header_text, header_ends);
    } else {
      pos = skip_line_end(text, 0);
    }
    std::unordered_map<std::string_view, size_t> index;
    for (size_t c = 0, begin = 0; c < header_ends.size(); begin = header_ends[c++]) {
      std::string_view name = std::string_view(header_text).substr(begin, header_ends[c] - begin);
      auto [it, added] = index.try_emplace(name, table.fieldnames.size());
      if (added) {
        table.fieldnames.emplace_back(name);
        table.field_columns.push_back(c);
      } else {
        table.field_columns[it->second] = c;  // a repeated name reads from its later column
      }
    }
  }

  // Sized once from upper bounds, so the buffers never move while a large file is read.
  std::string_view rest = text.substr(pos);
  auto count = [&](char c) { return static_cast<size_t>(std::count(rest.begin(), rest.end(), c)); };
  size_t line_ends = count('\n') + count('\r');
  size_t commas = count(',');
  table.cells.reserve(text.size() - pos);
  table.cell_ends.reserve(commas + line_ends + 1);
  table.row_starts.reserve(line_ends + 2);

  table.row_starts.push_back(0);
  while (pos < text.size()) {
    if (is_line_end(text[pos])) {  // an empty line is no row
      pos = skip_line_end(text, pos);
      continue;
    }
    pos = read_record(text, pos, table.cells, table.cell_ends);
    table.row_starts.push_back(table.cell_ends.size());
  }
  return table;
}

}  // namespace csv_import
