// Reading spreadsheets and CSV files into sheets of typed cells. CSV: the
// delimiter is guessed from the first line, numbers are recognised
// cautiously (codes with leading zeros and long digit strings stay text).
// Workbooks: the shared workbook reader, each sheet's values kept in place
// (a row as long as its own last value), date cells as DateTime. Both stop as soon as the tables pass
// 5,000,000 cells, a workbook also once its sheets' texts together pass MAX_TABLE_TEXT.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "common/unicode.h"
#include "common/utf8.h"
#include "convert/formats.h"
#include "convert/table.h"
#include "convert/text_convert.h"
#include "extract/text_decode.h"
#include "extract/workbook.h"
#include "platform/file_read.h"

namespace tarnel::convert {

namespace {

constexpr std::string_view TOO_LARGE = "The spreadsheet is too large to convert.";

// One parsed record at a time, as the CSV rules say: quotes only open a
// quoted field at its start, "" inside one stands for ", and CR, LF or CR LF
// end a record; an empty line is no record.
class CsvParser {
 public:
  CsvParser(std::string_view text, char delimiter) : text_(text), delim_(delimiter) {}

  bool next(std::vector<std::string>& fields) {
    fields.clear();
    // Skip empty lines.
    while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
    if (pos_ >= text_.size()) return false;
    std::string field;
    bool quoted = false, at_start = true;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (quoted) {
        if (c == '"') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            field += '"';
            pos_ += 2;
            continue;
          }
          quoted = false;
          ++pos_;
          continue;
        }
        field += c;
        ++pos_;
        continue;
      }
      if (c == '"' && at_start) {
        quoted = true;
        at_start = false;
        ++pos_;
        continue;
      }
      if (c == delim_) {
        fields.push_back(std::move(field));
        field.clear();
        at_start = true;
        ++pos_;
        continue;
      }
      if (c == '\n' || c == '\r') {
        ++pos_;
        if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        break;
      }
      field += c;
      at_start = false;
      ++pos_;
    }
    fields.push_back(std::move(field));
    return true;
  }

 private:
  std::string_view text_;
  char delim_;
  size_t pos_ = 0;
};

// A date or time of day becomes DateTime, with a time when its serial has a
// fraction; durations and all other values keep what the sheet stores.
TableCell workbook_cell(extract::Cell&& c) {
  using T = extract::Cell::Type;
  if (c.date_serial) {
    const double serial = *c.date_serial;
    return TableCell::date_time(serial, serial != std::floor(serial));
  }
  switch (c.type) {
    case T::Empty:
      return TableCell::empty();
    case T::Number:
      return TableCell::number(c.number);
    case T::Boolean:
      return TableCell::boolean(c.boolean);
    case T::Text:
    case T::Error:
    case T::IsoText:
      return TableCell::text(std::move(c.text));
  }
  return TableCell::empty();
}

// Where a workbook's table goes as it is read: the sheets themselves, or
// the answer's bytes.
class TableSink {
 public:
  virtual void begin_sheet(const std::string& name) = 0;
  // False once what is kept would be too large.
  virtual bool add_row(std::vector<TableCell>&& row) = 0;
  // The current sheet's rows dropped, for it to be read again.
  virtual void restart_sheet() = 0;

 protected:
  ~TableSink() = default;
};

class SheetsSink final : public TableSink {
 public:
  void begin_sheet(const std::string& name) override { sheets.push_back({name, {}}); }
  bool add_row(std::vector<TableCell>&& row) override {
    sheets.back().rows.push_back(std::move(row));
    return true;
  }
  void restart_sheet() override { sheets.back().rows = {}; }
  std::vector<TableSheet> sheets;
};

class AnswerSink final : public TableSink {
 public:
  AnswerSink(size_t sheet_count, size_t max_bytes) : answer(sheet_count, max_bytes) {}
  void begin_sheet(const std::string& name) override { answer.begin_sheet(name); }
  bool add_row(std::vector<TableCell>&& row) override { return answer.add_row(row); }
  void restart_sheet() override { answer.restart_sheet(); }
  TableAnswer answer;
};

std::optional<AppError> read_workbook(const platform::OpenedFile& file, size_t max_cells,
                                      const std::function<TableSink&(size_t sheet_count)>& sink_for) {
  constexpr std::string_view DAMAGED = "The spreadsheet is damaged and could not be read.";
  try {
    auto opened = extract::Workbook::open(file);
    if (auto* e = std::get_if<extract::WorkbookError>(&opened)) {
      if (e->kind == extract::WorkbookError::Kind::Encrypted)
        return sentence(extract::WORKBOOK_PROTECTED_MESSAGE);
      return sentence(e->kind == extract::WorkbookError::Kind::Fault
                          ? DAMAGED
                          : "The spreadsheet is damaged or not the format its name says.");
    }
    const auto& book = std::get<extract::Workbook>(opened);
    const auto& names = book.sheet_names();
    if (names.empty()) return sentence("The spreadsheet has no sheets.");
    TableSink& sink = sink_for(names.size());
    size_t total = 0;
    uint64_t text = 0;  // of all the sheets, as decode_table counts it
    for (size_t i = 0; i < names.size(); ++i) {
      // Every cell with a value takes at least one place of the table, so
      // the reader may stop at what is left of the limit.
      extract::SheetReadOptions options;
      options.max_cells = max_cells - total;
      options.max_text = MAX_TABLE_TEXT - std::min<uint64_t>(MAX_TABLE_TEXT, text + names[i].size());
      // A cut sheet is too large to convert: none of its texts is copied.
      options.keep_cut = false;
      // Each row goes to the sink as the reader hands it over, so the
      // sheet is never held in two forms. The places are counted before a
      // row is built: rows without values above and between the data keep
      // its place, and so do the cells left of a row's values, so one far
      // cell asks for every row above it and every column left of it.
      sink.begin_sheet(names[i]);
      text += names[i].size();
      // Rows in order are taken as each ends; a sheet whose rows come
      // otherwise is read again, held whole until it ends.
      options.take_early = true;
      const size_t total_before = total;
      const uint64_t text_before = text;
      size_t rows = 0;
      bool too_large = false, failed = false;
      auto take_row = [&](extract::SheetRow& row) {
        const uint64_t places = uint64_t(row.row) - rows + 1 + row.cells.back().first;
        uint64_t row_text = 0;
        for (const auto& [col, cell] : row.cells)
          if (!cell.date_serial && cell.type != extract::Cell::Type::Number &&
              cell.type != extract::Cell::Type::Boolean)
            row_text += cell.text.size();
        if (places > max_cells - total || row_text > MAX_TABLE_TEXT - std::min(MAX_TABLE_TEXT, text)) {
          too_large = true;
          return;
        }
        total += places;
        text += row_text;
        for (; rows < row.row && !too_large; ++rows) too_large = !sink.add_row({});
        std::vector<TableCell> cells(size_t(row.cells.back().first) + 1, TableCell::empty());
        for (auto& [col, cell] : row.cells) cells[col] = workbook_cell(std::move(cell));
        ++rows;
        if (!too_large) too_large = !sink.add_row(std::move(cells));
      };
      // The reader's own faults are told by its error; one of building the
      // table is this side's.
      options.take_row = [&](extract::SheetRow&& row) {
        if (too_large || failed) return;
        try {
          take_row(row);
        } catch (const std::exception&) {
          failed = true;
        }
      };
      auto read = book.read_sheet(i, options);
      if (auto* e = std::get_if<extract::WorkbookError>(&read);
          e && e->kind == extract::WorkbookError::Kind::Unordered && !failed) {
        sink.restart_sheet();
        total = total_before;
        text = text_before;
        rows = 0;
        too_large = false;
        options.take_early = false;
        read = book.read_sheet(i, options);
      }
      if (auto* e = std::get_if<extract::WorkbookError>(&read)) {
        if (e->kind == extract::WorkbookError::Kind::TooManyCells ||
            e->kind == extract::WorkbookError::Kind::TooLarge)
          return sentence(TOO_LARGE);
        return sentence(
            e->kind == extract::WorkbookError::Kind::Fault ? DAMAGED : "The spreadsheet could not be read.");
      }
      if (failed) return sentence(DAMAGED);
      if (too_large || std::get<extract::Sheet>(read).cut || text > MAX_TABLE_TEXT)
        return sentence(TOO_LARGE);
    }
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return sentence(DAMAGED);
  } catch (const std::exception&) {
    return sentence(DAMAGED);
  }
}

}  // namespace

char detect_csv_delimiter(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto semicolons = std::count(line.begin(), line.end(), ';');
  const auto tabs = std::count(line.begin(), line.end(), '\t');
  if (semicolons == 0 && tabs == 0) return ',';
  return tabs >= semicolons ? '\t' : ';';
}

TableCell csv_field_cell(std::string_view field) {
  const std::string_view trimmed = unicode::trim(field);
  if (trimmed.empty()) return TableCell::empty();
  std::string_view digits = trimmed;
  if (digits.front() == '-') digits.remove_prefix(1);
  auto as_text = [&] { return TableCell::text(std::string(field)); };
  if (digits.empty()) return as_text();
  size_t stops = 0;
  for (char c : digits) {
    if (c == '.') {
      ++stops;
    } else if (c < '0' || c > '9') {
      return as_text();
    }
  }
  if (stops > 1 || digits.front() == '.' || digits.back() == '.') return as_text();
  if (digits.size() > 1) {
    if (digits.front() == '0' && !digits.starts_with("0.")) return as_text();
    if (digits.size() > 15) return as_text();
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (ec != std::errc() || end != trimmed.data() + trimmed.size()) return as_text();
  return TableCell::number(value);
}

Result<TableSheet> parse_csv_text(std::string_view text, std::string name, size_t max_cells) {
  TableSheet sheet{std::move(name), {}};
  CsvParser parser(text, detect_csv_delimiter(text));
  std::vector<std::string> fields;
  size_t total = 0;
  while (parser.next(fields)) {
    if (total + fields.size() > max_cells) return sentence(TOO_LARGE);
    total += fields.size();
    std::vector<TableCell> row;
    row.reserve(fields.size());
    for (const auto& f : fields) row.push_back(csv_field_cell(f));
    sheet.rows.push_back(std::move(row));
  }
  return sheet;
}

Result<TableSheet> parse_csv_text(std::string_view text, std::string name) {
  return parse_csv_text(text, std::move(name), MAX_TABLE_CELLS);
}

namespace {

// The CSV file's one sheet: read whole or not at all, one past the
// readable size refused rather than converted cut short.
Result<TableSheet> read_csv_here(const platform::OpenedFile& file) {
  const auto& path = file.name;
  std::string name = path.has_filename() ? utf8_lossy(path.stem().string()) : std::string("Sheet1");
  auto bytes = platform::read_opened(file, MAX_TEXT_READ + 1);
  if (!bytes) return AppError::invalid(fmt::format("Couldn't read the file: {}", bytes.error().message()));
  if (bytes->size() > MAX_TEXT_READ) return AppError::invalid(too_large_to_convert(MAX_TEXT_READ));
  return parse_csv_text(extract::decode_text_bytes(*bytes), std::move(name));
}

}  // namespace

Result<std::vector<TableSheet>> read_table_here(const platform::OpenedFile& file, CurrentFormat current) {
  std::vector<TableSheet> sheets;
  if (current == ConvertFormat::Csv) {
    TRY_ASSIGN(auto sheet, read_csv_here(file));
    sheets.push_back(std::move(sheet));
    return sheets;
  }
  SheetsSink sink;
  if (auto error = read_workbook(file, MAX_TABLE_CELLS, [&](size_t) -> TableSink& { return sink; }))
    return *error;
  return std::move(sink.sheets);
}

Result<std::string> read_table_answer_here(const platform::OpenedFile& file, CurrentFormat current,
                                           size_t max_bytes) {
  std::string answer;
  if (current == ConvertFormat::Csv) {
    TRY_ASSIGN(auto sheet, read_csv_here(file));
    std::vector<TableSheet> sheets;
    sheets.push_back(std::move(sheet));
    answer = encode_table(sheets);
  } else {
    std::optional<AnswerSink> sink;
    if (auto error = read_workbook(file, MAX_TABLE_CELLS, [&](size_t sheet_count) -> TableSink& {
          return sink.emplace(sheet_count, max_bytes);
        }))
      return *error;
    answer = std::move(sink->answer).take();
  }
  if (answer.size() > max_bytes) return sentence(TOO_LARGE);
  return answer;
}

}  // namespace tarnel::convert
