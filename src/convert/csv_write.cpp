// Tables to CSV files: the exact bytes of every file (byte-order mark, line
// feeds, commas, quoting only where needed), the text of each kind of cell,
// and the file-name suffix that tells the sheets of one workbook apart.
#include <cmath>

#include <fmt/format.h>

#include "convert/table.h"
#include "extract/number_format.h"
#include "naming/template.h"

namespace tarnel::convert {

namespace {

// Civil date of a day count from 1970-01-01 (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

// "%Y": four digits, or a sign and at least four digits outside 0 to 9999.
std::string year_text(int64_t y) {
  if (y >= 0 && y <= 9999) return fmt::format("{:04}", y);
  return fmt::format("{}{:04}", y < 0 ? '-' : '+', y < 0 ? -y : y);
}

std::string date_time_text(const TableCell::DateTime& dt) {
  const double serial = std::isnan(dt.serial) ? 0.0 : dt.serial;
  const double seconds_f = std::round(serial * 86400.0);
  constexpr double LIMIT = 9'223'372'036'854'775.0;
  if (!(std::fabs(seconds_f) <= LIMIT)) return extract::number_text(dt.serial);
  const auto seconds = int64_t(seconds_f);
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, days -= 1;
  // Serial 0 is 1899-12-30, which is 25,569 days before 1970-01-01.
  int64_t y;
  unsigned m, d;
  civil_from_days(days - 25569, y, m, d);
  if (y < -262143 || y > 262142) return extract::number_text(dt.serial);
  std::string text = fmt::format("{}-{:02}-{:02}", year_text(y), m, d);
  if (dt.has_time) text += fmt::format(" {:02}:{:02}:{:02}", rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

void append_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string csv_cell_text(const TableCell& cell) {
  struct Visit {
    std::string operator()(const TableCell::Empty&) const { return {}; }
    std::string operator()(double x) const {
      if (std::fabs(x) < 1e15 && std::trunc(x) == x) return fmt::format("{}", int64_t(x));
      return extract::number_text(x);
    }
    std::string operator()(const std::string& t) const { return t; }
    std::string operator()(bool b) const { return b ? "TRUE" : "FALSE"; }
    std::string operator()(const TableCell::DateTime& dt) const { return date_time_text(dt); }
  };
  return std::visit(Visit{}, cell.value);
}

Result<std::vector<TempOutput>> write_csv_sheets(const std::vector<TableSheet>& sheets, OutputSet& set) {
  std::vector<TempOutput> outputs;
  for (const TableSheet& sheet : sheets) {
    const auto path = set.next_path();
    size_t width = 0;
    for (const auto& row : sheet.rows) width = std::max(width, row.size());
    // Every record as wide as the widest, as long as that keeps the file
    // within the places a table may hold: a sparse sheet whose rectangle
    // would be larger (a value far right in one row, another far down)
    // writes each record as far as its own last field.
    const bool rectangle = uint64_t(width) * sheet.rows.size() <= MAX_TABLE_CELLS;
    std::string buffer = "\xEF\xBB\xBF";
    for (const auto& row : sheet.rows) {
      const size_t record_start = buffer.size();
      const size_t fields = rectangle ? width : row.size();
      for (size_t i = 0; i < fields; ++i) {
        if (i) buffer += ',';
        if (i < row.size()) append_field(buffer, csv_cell_text(row[i]));
      }
      // A record with nothing in it would read back as no record at all.
      if (buffer.size() == record_start) buffer += "\"\"";
      buffer += '\n';
    }
    TRY(set.write(path, buffer));
    std::string suffix;
    if (sheets.size() > 1) {
      auto part = naming::make_file_name(sheet.name, "");
      suffix = fmt::format(" - {}", part ? *part : std::string(default_sheet_label()));
    }
    outputs.push_back({path, std::move(suffix), ConvertFormat::Csv});
  }
  return outputs;
}

}  // namespace tarnel::convert
