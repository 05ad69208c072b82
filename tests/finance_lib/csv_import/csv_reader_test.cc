/*
 * Checks how CSV text is split into records and cells, both through read_csv, which builds a whole
 * table, and through a cursor that hands out one record at a time. Most cases render the table
 * back to plain text, so quoting, line ends and uneven rows can be compared as one string. The
 * header settles the separator and the column each name reads, and the rows after it follow that
 * choice.
 */
#include "finance_lib/csv_import/csv_reader.h"

#include <gtest/gtest.h>

namespace {

using csv_import::read_csv;

// The table as text: the names, then one line per row with each name's cell ("~" when the row
// has none), cells separated by "|".
std::string render(const csv_import::CsvTable& t) {
  std::string out;
  for (size_t f = 0; f < t.fieldnames.size(); ++f) out += (f ? "|" : "") + t.fieldnames[f];
  out += "\n";
  // Rows count even when there are no names: a text starting with an empty line still renders one
  // line end for the names and one for each later record.
  for (size_t r = 0; r < t.row_count(); ++r) {
    for (size_t f = 0; f < t.fieldnames.size(); ++f) {
      // A missing cell differs from an empty one: the row "," renders as "|", while a row too
      // short for a name shows "~".
      auto cell = t.cell(r, f);
      out += (f ? "|" : "") + (cell ? std::string(*cell) : std::string("~"));
    }
    out += "\n";
  }
  return out;
}

// A repeated name reads its last column with no fallback: under a,b,a the row 1,2 has no third
// cell, so a is missing although the first cell holds 1. Cells past the header's width don't show.
TEST(ReadCsv, QuotingLineEndsAndRowShapes) {
  struct Row {
    const char* name;
    std::string text;
    const char* expected;
  } rows[] = {
      {"plain", "a,b\n1,2\n", "a|b\n1|2\n"},
      {"no final line end", "a,b\n1,2", "a|b\n1|2\n"},
      {"quoted comma, doubled quote, line break",
       "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n\"two\nlines\",z\n",
       "a|b\nx,y|say \"hi\"\ntwo\nlines|z\n"},
      {"CR LF and lone CR", "a,b\r\n1,2\r3,4\r\n", "a|b\n1|2\n3|4\n"},
      {"CR LF inside quotes is kept", "a\n\"1\r\n2\"\n", "a\n1\r\n2\n"},
      {"empty lines are skipped", "a\n\n1\r\n\r\n\r2\n\n", "a\n1\n2\n"},
      {"separators only is a row", "a,b\n,\n", "a|b\n|\n"},
      {"short row", "a,b,c\n1\n", "a|b|c\n1|~|~\n"},
      {"long row", "a\n1,2,3\n", "a\n1\n"},
      {"spaces belong to cells", "a , b\n 1 , \"2\" \n", "a | b\n 1 | \"2\" \n"},
      {"repeated name reads its later column", "a,b,a\n1,2,3\n1,2\n", "a|b\n3|2\n~|2\n"},
      {"quoted header", "\"x,y\",z\n1,2\n", "x,y|z\n1|2\n"},
      {"header only", "a,b\n", "a|b\n"},
      {"empty first line: no names", "\na,b\n1,2\n", "\n\n\n"},
      {"empty text", "", "\n"},
      {"quote inside an unquoted cell", "a,b\nx\"y,2\n", "a|b\nx\"y|2\n"},
      {"text after a closing quote", "a,b\n\"ab\"cd\"e,2\n", "a|b\nabcd\"e|2\n"},
      {"quote left open runs to the end", "a,b\n1,\"open\n2,3\n", "a|b\n1|open\n2,3\n\n"},
      {"lone quote", "a\n\"", "a\n\n"},
      // Spreadsheets where the comma is the decimal point separate cells with ";".
      {"semicolons in a header without commas", "a;\"b;c\";d\r\n1,5;\"x;\"\"y\"\"\";2,3\n",
       "a|b;c|d\n1,5|x;\"y\"|2,3\n"},
      {"a header with a comma keeps commas", "a;b,c\n1;2,3\n", "a;b|c\n1;2|3\n"},
      {"a quoted comma in the header counts for nothing", "\"a,b\";c\n1;2\n", "a,b|c\n1|2\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(render(read_csv(row.text)), row.expected);
  }
}

// The blank lines inside quotes belong to the cell, so only the bare one is skipped and two rows
// remain. field_index counts distinct names, while field_columns maps them to file columns: a to
// 2, b to 1.
TEST(ReadCsv, RowCountsAndFieldIndex) {
  auto t = read_csv("a,b,a\n\n\"1\n\n\",2\n3\n");
  EXPECT_EQ(t.row_count(), 2u);
  EXPECT_EQ(t.field_index("b"), 1u);
  EXPECT_EQ(t.field_index("c"), std::nullopt);
  EXPECT_EQ(t.field_columns, (std::vector<size_t>{2, 1}));
}

TEST(ReadCsv, LargeInputIsOneBufferOfCells) {
  std::string text = "Ticker,Qty\n";
  for (int i = 0; i < 20000; ++i) text += "T" + std::to_string(i) + ",\"1,0" + "\"\n";
  auto t = read_csv(text);
  ASSERT_EQ(t.row_count(), 20000u);
  EXPECT_EQ(t.cell(19999, 0), "T19999");
  EXPECT_EQ(t.cell(19999, 1), "1,0");
  // Undoing quotes only removes characters, so the stored cells need never outgrow the input.
  EXPECT_LE(t.cells.size(), text.size());
}

TEST(ReadRecord, GivesEachRecordsCellsInColumnOrder) {
  // Several cells of one record need their quoting undone; each must keep its own text.
  const std::string text =
      "a,b\n"
      "\"x\"\"1\",\"y\"\"2\"tail,plain,\"q\",\"z\"\"3\"\r\n"
      "\n"
      ",\"open,\n";
  csv_import::CsvCursor cursor;
  cursor.text = text;
  std::vector<std::string> names;
  std::vector<size_t> columns;
  // Must run before the first read_record: it moves the cursor past the names, so the loop starts
  // at the data.
  csv_import::read_header(cursor, names, columns);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  std::vector<std::vector<std::string>> records;
  // Refilled by each call and holding only views, so every record is copied into strings before
  // the next one is read.
  std::vector<std::string_view> cells;
  while (csv_import::read_record(cursor, cells)) records.emplace_back(cells.begin(), cells.end());
  EXPECT_EQ(records, (std::vector<std::vector<std::string>>{
                         {"x\"1", "y\"2tail", "plain", "q", "z\"3"}, {"", "open,\n"}}));
}

}  // namespace
