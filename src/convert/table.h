// Tables of typed cells: what spreadsheets and CSV files are read into, and
// what the XLSX and CSV writers take. Reading keeps a sheet's data in place
// (a table that starts at C3 still starts at C3) and stops at 5,000,000
// cells. Failures are AppError::Invalid carrying the user's sentence.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"
#include "convert/formats.h"
#include "convert/output_set.h"
#include "platform/file_read.h"

namespace tarnel::convert {

struct TableCell {
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct DateTime {
    double serial;  // days since 1899-12-30, the fraction being the time of day
    bool has_time;
    bool operator==(const DateTime&) const = default;
  };
  std::variant<Empty, double, std::string, bool, DateTime> value;

  static TableCell empty() { return {Empty{}}; }
  static TableCell number(double v) { return {v}; }
  static TableCell text(std::string t) { return {std::move(t)}; }
  static TableCell boolean(bool b) { return {b}; }
  static TableCell date_time(double serial, bool has_time) { return {DateTime{serial, has_time}}; }
  bool operator==(const TableCell&) const = default;
};

// One row of a table: its cells from column A.
class TableRow : public std::span<const TableCell> {
 public:
  using std::span<const TableCell>::span;
  friend bool operator==(TableRow a, TableRow b) { return std::ranges::equal(a, b); }
  friend bool operator==(TableRow a, const std::vector<TableCell>& b) { return std::ranges::equal(a, b); }
};

// A sheet's rows, their cells one after another in one list and each row
// the place where it ends: a row costs its cells and four bytes, so rows
// without values (those that keep a table's data in place) cost little
// more than the bytes that tell them.
class TableRows {
 public:
  class iterator {
   public:
    using value_type = TableRow;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const TableRows* rows, size_t i) : rows_(rows), i_(i) {}
    TableRow operator*() const { return (*rows_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      auto old = *this;
      ++i_;
      return old;
    }
    bool operator==(const iterator&) const = default;

   private:
    const TableRows* rows_ = nullptr;
    size_t i_ = 0;
  };
  using const_iterator = iterator;

  TableRows() = default;
  TableRows(std::initializer_list<std::vector<TableCell>> rows) {
    for (const auto& row : rows) push_back(row);
  }

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  TableRow operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return {cells_.data() + begin, ends_[i] - begin};
  }
  TableRow back() const { return (*this)[size() - 1]; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  void reserve(size_t rows, size_t cells) {
    ends_.reserve(rows);
    cells_.reserve(cells);
  }
  // A row of `width` empty cells, for its cells to be set.
  std::span<TableCell> add_row(size_t width) {
    cells_.resize(cells_.size() + width, TableCell::empty());
    ends_.push_back(uint32_t(cells_.size()));
    return {cells_.data() + cells_.size() - width, width};
  }
  void push_back(std::vector<TableCell>&& row) {
    cells_.insert(cells_.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    ends_.push_back(uint32_t(cells_.size()));
  }
  void push_back(const std::vector<TableCell>& row) {
    cells_.insert(cells_.end(), row.begin(), row.end());
    ends_.push_back(uint32_t(cells_.size()));
  }

  bool operator==(const TableRows&) const = default;
  friend bool operator==(const TableRows& a, const std::vector<std::vector<TableCell>>& b) {
    return std::ranges::equal(a, b, [](TableRow x, const std::vector<TableCell>& y) { return x == y; });
  }

 private:
  std::vector<TableCell> cells_;
  std::vector<uint32_t> ends_;  // the cells before each row's end
};

struct TableSheet {
  std::string name;
  TableRows rows;  // from column A; rows may differ in length
};

inline constexpr size_t MAX_TABLE_CELLS = 5'000'000;
// The bytes of text (cells and sheet names) of all a table's sheets
// together: a workbook past it is too large to convert, and a reader's
// answer past it is refused where it is decoded.
inline constexpr uint64_t MAX_TABLE_TEXT = 256ull << 20;

// The sheets of a spreadsheet or CSV file: `current` Csv reads CSV, anything
// else (xlsx, or none for xls, ods, ...) the workbook reader. The file is
// parsed in a tarnel-reader process; a reader that breaks down on it gives
// "The spreadsheet is damaged and could not be read.".
Result<std::vector<TableSheet>> read_table(const std::filesystem::path& path, CurrentFormat current);
// The same of a file opened already, parsed in this process; the file's
// name gives the workbook's format and a CSV sheet's name.
Result<std::vector<TableSheet>> read_table_here(const platform::OpenedFile& file, CurrentFormat current);
// The same as the bytes encode_table would give of it, written as it is
// read; an answer past `max_bytes` is "The spreadsheet is too large to
// convert.".
Result<std::string> read_table_answer_here(const platform::OpenedFile& file, CurrentFormat current,
                                           size_t max_bytes);

// The sheets as bytes for the trip from a reader process, and back. Reading
// checks every length against the bytes, and the sheets together against
// the cell limit (each sheet and row counted by the cells its memory would
// hold) and `max_text`, since the bytes come from a process that parsed an
// outside file; a text that is no UTF-8 is made so.
std::string encode_table(const std::vector<TableSheet>& sheets);

// The same bytes written as the table is read, a row at a time, so that a
// reader never holds the table and its answer both. `add_row` is false once
// the answer would pass `max_bytes`: what is kept of it is then too large.
class TableAnswer {
 public:
  explicit TableAnswer(size_t sheet_count, size_t max_bytes = SIZE_MAX);
  void begin_sheet(std::string_view name);
  bool add_row(TableRow row);
  // The current sheet again without rows, its name kept.
  void restart_sheet();
  bool too_large() const { return too_large_; }
  // The bytes, once every sheet announced has begun.
  std::string take() &&;

 private:
  void end_sheet();
  std::string out_;
  size_t max_bytes_;
  size_t rows_at_ = 0;  // where the current sheet's row count goes, 0 before one
  uint32_t rows_ = 0;
  bool too_large_ = false;
};
std::optional<std::vector<TableSheet>> decode_table(std::string_view bytes,
                                                    uint64_t max_text = MAX_TABLE_TEXT);

// The sheet of CSV text (already decoded), named `name`; more than
// `max_cells` fields: "The spreadsheet is too large to convert.".
Result<TableSheet> parse_csv_text(std::string_view text, std::string name);
Result<TableSheet> parse_csv_text(std::string_view text, std::string name, size_t max_cells);

// ';' or '\t' when the first line holds more of it (ties go to the tab),
// else ','.
char detect_csv_delimiter(std::string_view text);

// One CSV field as a cell: cautious numbers (no leading zeros, at most 15
// digits, no exponent, no "+"), else Empty or the field as text.
TableCell csv_field_cell(std::string_view field);

// The cell as CSV text: whole numbers below 10^15 as integers, other numbers
// in their shortest form without exponent, TRUE/FALSE, dates as
// "%Y-%m-%d" or "%Y-%m-%d %H:%M:%S".
std::string csv_cell_text(const TableCell& cell);

// One CSV file per sheet (UTF-8 with BOM, LF, comma, minimal quoting) in the
// output set; several sheets get the suffix " - {sheet name}".
Result<std::vector<TempOutput>> write_csv_sheets(const std::vector<TableSheet>& sheets, OutputSet& set);

// The label that stands in for a sheet name that cannot be a file-name part.
inline std::string_view default_sheet_label() {
  return "Sheet";
}

// The workbook's name for a sheet: without [ ] : * ? / \, trimmed of white
// space then apostrophes, "Sheet" when nothing is left, at most 31
// characters, made unique (ignoring ASCII case) with " (2)", " (3)", ...
// `taken` is updated with the name chosen.
std::string clean_sheet_name(std::string_view name, std::vector<std::string>& taken);

// The XLSX file of the sheets, built in memory. The writer works through
// files in `scratch`, an empty folder of the owner's alone that the caller
// made (OutputSet::scratch_folder, recorded so that a kill leaves nothing)
// and removes.
Result<std::vector<uint8_t>> write_xlsx(const std::vector<TableSheet>& sheets,
                                        const std::filesystem::path& scratch);
// The same through a private folder of its own in $TMPDIR, removed before
// it returns but recorded nowhere: for the converter's tests.
Result<std::vector<uint8_t>> write_xlsx(const std::vector<TableSheet>& sheets);

}  // namespace tarnel::convert
