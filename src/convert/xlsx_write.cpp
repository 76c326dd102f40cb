// Tables to an XLSX workbook through libxlsxwriter: sheet names made valid
// and unique, typed cells, the two date formats and Excel's size limits.
// libxlsxwriter writes only to files, so the workbook goes through a file in
// a private scratch folder (the conversion's, recorded so that a kill leaves
// nothing), row by row, and is read back into memory. The writer gives a
// number 16 significant digits, which changes the last digit of some: the
// sheets holding such a number get their cells' exact values afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xlsxwriter.h>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/unicode.h"
#include "convert/table.h"
#include "platform/file_read.h"
#include "platform/loaded_library.h"

namespace tarnel::convert {

namespace {

constexpr size_t MAX_ROWS = 1'048'576;
constexpr size_t MAX_COLS = 16'384;
constexpr size_t MAX_TEXT_UNITS = 32'767;

// The first `count` characters of `text`.
std::string first_chars(std::string_view text, size_t count) {
  size_t pos = 0;
  for (size_t n = 0; n < count && pos < text.size(); ++n) pos += unicode::decode(text, pos).len;
  return std::string(text.substr(0, pos));
}

// Excel counts text in UTF-16 units: a character outside the BMP is two.
size_t utf16_units(std::string_view text) {
  size_t units = 0;
  for (size_t pos = 0; pos < text.size();) {
    auto d = unicode::decode(text, pos);
    units += d.cp > 0xFFFF ? 2 : 1;
    pos += d.len;
  }
  return units;
}

// The writer takes C strings: a NUL inside a text would end it there, so it
// becomes U+FFFD (one UTF-16 unit, as the NUL was) and the rest is kept.
std::string c_text(const std::string& text) {
  if (text.find('\0') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\0')
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

// The writer's functions, taken from libxlsxwriter when the first workbook
// is written: the library and its ZIP and crypto libraries stay out of every
// run that writes none (the connector's, most of all).
#define TARNEL_XLSX_FUNCTIONS(X)  \
  X(workbook_new_opt)             \
  X(lxw_workbook_free)            \
  X(workbook_add_format)          \
  X(format_set_num_format)        \
  X(workbook_add_worksheet)       \
  X(workbook_validate_sheet_name) \
  X(worksheet_write_number)       \
  X(worksheet_write_string)       \
  X(worksheet_write_boolean)      \
  X(workbook_close)               \
  X(lxw_strerror)

TARNEL_LIBRARY_TABLE(XlsxWriter, TARNEL_XLSX_FUNCTIONS);

Result<const XlsxWriter*> xlsx_writer() {
  static const Result<XlsxWriter> loaded = XlsxWriter::load(TARNEL_XLSXWRITER_SONAME);
  if (!loaded) return loaded.error();
  return &*loaded;
}

AppError save_error(std::string_view reason) {
  return AppError::invalid(fmt::format("Couldn't save the spreadsheet: {}", reason));
}

// A private folder for the writer's files, removed with what is in it; for
// a workbook written outside any conversion.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tarnel-xlsx-XXXXXX";
    if (::mkdtemp(templ.data())) path_ = templ;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The number as the writer puts it in a cell ("%.16G"), which loses the
// last digit of some doubles.
bool writer_keeps(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.16G", x);
  return std::strtod(text, nullptr) == x;
}

// The stored value of a table cell written as a number, if it is one.
std::optional<double> written_number(const TableCell& cell) {
  if (const auto* x = std::get_if<double>(&cell.value))
    return std::isfinite(*x) ? std::optional(*x) : std::nullopt;
  if (const auto* dt = std::get_if<TableCell::DateTime>(&cell.value)) return dt->serial;
  return std::nullopt;
}

// "AB12" -> row 11, column 27 (0-based).
bool cell_ref(std::string_view ref, size_t& row, size_t& col) {
  size_t i = 0, c = 0, r = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') c = c * 26 + (ref[i++] - 'A' + 1);
  while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') r = r * 10 + (ref[i++] - '0');
  if (i != ref.size() || c == 0 || r == 0) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

// The sheet's XML with each number cell's value in the shortest form that
// reads back as the table's double. The XML is the writer's own: cells
// `<c r="A1" ...><v>...</v></c>`, a typed one (text, boolean) with t=.
std::string exact_numbers(std::string_view xml, const TableSheet& sheet) {
  std::string out;
  out.reserve(xml.size() + xml.size() / 16);
  size_t pos = 0;
  while (true) {
    const size_t c = xml.find("<c r=\"", pos);
    if (c == std::string_view::npos) break;
    const size_t ref_start = c + 6, ref_end = xml.find('"', ref_start);
    const size_t tag_end = xml.find('>', c);
    const size_t v = xml.find("<v>", c), v_end = xml.find("</v>", c), cell_end = xml.find("</c>", c);
    if (ref_end == std::string_view::npos || tag_end == std::string_view::npos ||
        v == std::string_view::npos || v_end == std::string_view::npos ||
        cell_end == std::string_view::npos || v > cell_end) {
      out.append(xml.substr(pos, c + 1 - pos));
      pos = c + 1;
      continue;
    }
    size_t row = 0, col = 0;
    std::optional<double> value;
    const bool typed = xml.substr(c, tag_end - c).find(" t=\"") != std::string_view::npos;
    if (!typed && cell_ref(xml.substr(ref_start, ref_end - ref_start), row, col) && row < sheet.rows.size() &&
        col < sheet.rows[row].size())
      value = written_number(sheet.rows[row][col]);
    out.append(xml.substr(pos, v + 3 - pos));
    if (value && !writer_keeps(*value)) {
      char text[40];
      auto [end, ec] = std::to_chars(text, text + sizeof text, *value);
      out.append(text, ec == std::errc() ? end : text);
    } else {
      out.append(xml.substr(v + 3, v_end - v - 3));
    }
    pos = v_end;
  }
  out.append(xml.substr(pos));
  return out;
}

// Puts the exact value in every number cell the writer would round, in the
// workbook at `file`; nothing is done when no cell needs it.
std::optional<std::string> restore_exact_numbers(const std::string& file,
                                                 const std::vector<TableSheet>& sheets) {
  std::vector<size_t> needing;
  for (size_t s = 0; s < sheets.size(); ++s) {
    bool needs = false;
    for (const auto& row : sheets[s].rows) {
      for (const auto& cell : row) {
        auto x = written_number(cell);
        if (x && !writer_keeps(*x)) {
          needs = true;
          break;
        }
      }
      if (needs) break;
    }
    if (needs) needing.push_back(s);
  }
  if (needing.empty()) return std::nullopt;
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), 0, &error);
  if (!zip) return std::string("the workbook could not be reopened");
  std::vector<std::string> kept;  // the new parts, alive until the archive is written
  kept.reserve(needing.size());
  for (size_t s : needing) {
    const std::string name = fmt::format("xl/worksheets/sheet{}.xml", s + 1);
    zip_stat_t st;
    zip_file_t* part = zip_stat(zip, name.c_str(), 0, &st) == 0 ? zip_fopen(zip, name.c_str(), 0) : nullptr;
    if (!part) {
      zip_discard(zip);
      return "its sheet " + name + " could not be read back";
    }
    std::string xml(st.size, '\0');
    const zip_int64_t read = zip_fread(part, xml.data(), st.size);
    zip_fclose(part);
    if (read != zip_int64_t(st.size)) {
      zip_discard(zip);
      return "its sheet " + name + " could not be read back";
    }
    kept.push_back(exact_numbers(xml, sheets[s]));
    zip_source_t* source = zip_source_buffer(zip, kept.back().data(), kept.back().size(), 0);
    if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      if (source) zip_source_free(source);
      zip_discard(zip);
      return "its sheet " + name + " could not be rewritten";
    }
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return std::string("the workbook could not be rewritten");
  }
  return std::nullopt;
}

}  // namespace

// `text` trimmed of white space, then of apostrophes, which no sheet name
// may start or end with.
std::string_view trim_name(std::string_view text) {
  std::string_view t = unicode::trim(text);
  while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
  while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
  return t;
}

std::string clean_sheet_name(std::string_view name, std::vector<std::string>& taken) {
  std::string kept;
  for (char c : name)
    if (std::string_view("[]:*?/\\").find(c) == std::string_view::npos) kept += c;
  // Trimmed again once cut: the cut may end where an apostrophe or a blank
  // stood inside the name.
  const std::string cut = first_chars(trim_name(kept), 31);
  const std::string_view t = trim_name(cut);
  const std::string base = t.empty() ? std::string(default_sheet_label()) : std::string(t);
  auto is_taken = [&](std::string_view candidate) {
    for (const auto& other : taken)
      if (equal_ascii_ci(other, candidate)) return true;
    return false;
  };
  std::string chosen = base;
  for (size_t n = 2; is_taken(chosen); ++n) {
    const std::string suffix = fmt::format(" ({})", n);
    chosen = first_chars(base, 31 - suffix.size()) + suffix;
  }
  taken.push_back(chosen);
  return chosen;
}

Result<std::vector<uint8_t>> write_xlsx(const std::vector<TableSheet>& sheets) {
  ScratchDir scratch;
  if (scratch.path().empty()) return save_error("no temporary folder could be made");
  return write_xlsx(sheets, scratch.path());
}

Result<std::vector<uint8_t>> write_xlsx(const std::vector<TableSheet>& sheets,
                                        const std::filesystem::path& scratch) {
  for (const TableSheet& sheet : sheets) {
    bool too_large = sheet.rows.size() > MAX_ROWS;
    for (size_t r = 0; r < sheet.rows.size() && !too_large; ++r) too_large = sheet.rows[r].size() > MAX_COLS;
    if (too_large) return AppError::invalid("The spreadsheet is too large for Excel.");
  }
  auto loaded = xlsx_writer();
  if (!loaded) return save_error(loaded.error().message());
  const XlsxWriter* lxw = *loaded;
  const std::string file = (scratch / "book.xlsx").string();
  const std::string tmpdir = scratch.string();
  lxw_workbook_options options = {};
  options.tmpdir = const_cast<char*>(tmpdir.c_str());
  // Each row goes to the scratch folder as soon as the next one starts
  // (the rows are written in order), so the writer holds one row, not the
  // whole workbook: 5,000,000 cells took over a gigabyte of memory before.
  // Text is then stored inline in its cell rather than in a shared table.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = lxw->workbook_new_opt(file.c_str(), &options);
  if (!book) return save_error("the workbook could not be created");
  struct BookGuard {
    const XlsxWriter* lxw;
    lxw_workbook* book;
    ~BookGuard() {
      if (book) lxw->lxw_workbook_free(book);
    }
  } guard{lxw, book};
  lxw_format* with_time = lxw->workbook_add_format(book);
  lxw->format_set_num_format(with_time, "yyyy-mm-dd hh:mm");
  lxw_format* date_only = lxw->workbook_add_format(book);
  lxw->format_set_num_format(date_only, "yyyy-mm-dd");

  std::vector<std::string> names;
  for (const TableSheet& sheet : sheets) {
    const std::string name = clean_sheet_name(sheet.name, names);
    lxw_worksheet* ws = lxw->workbook_add_worksheet(book, name.c_str());
    if (!ws) return save_error(lxw->lxw_strerror(lxw->workbook_validate_sheet_name(book, name.c_str())));
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
      const auto& row = sheet.rows[r];
      for (size_t c = 0; c < row.size(); ++c) {
        const auto& v = row[c].value;
        const auto rr = lxw_row_t(r);
        const auto cc = lxw_col_t(c);
        lxw_error err = LXW_NO_ERROR;
        if (const auto* x = std::get_if<double>(&v)) {
          // A workbook holds no NaN or infinity ("NAN" and "INF" read back
          // as no number at all): such a cell stays empty.
          if (std::isfinite(*x)) err = lxw->worksheet_write_number(ws, rr, cc, *x, nullptr);
        } else if (const auto* t = std::get_if<std::string>(&v)) {
          if (utf16_units(*t) > MAX_TEXT_UNITS)
            return save_error(lxw->lxw_strerror(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED));
          if (!t->empty()) err = lxw->worksheet_write_string(ws, rr, cc, c_text(*t).c_str(), nullptr);
        } else if (const auto* b = std::get_if<bool>(&v)) {
          err = lxw->worksheet_write_boolean(ws, rr, cc, *b, nullptr);
        } else if (const auto* dt = std::get_if<TableCell::DateTime>(&v)) {
          err = lxw->worksheet_write_number(ws, rr, cc, dt->serial, dt->has_time ? with_time : date_only);
        }
        if (err != LXW_NO_ERROR) return save_error(lxw->lxw_strerror(err));
      }
    }
  }
  guard.book = nullptr;  // workbook_close frees the workbook, whatever it returns
  const lxw_error closed = lxw->workbook_close(book);
  if (closed != LXW_NO_ERROR) return save_error(lxw->lxw_strerror(closed));
  if (auto failed = restore_exact_numbers(file, sheets)) return save_error(*failed);
  auto fd = platform::open_regular_file(file);
  if (!fd) return save_error(fd.error().message());
  auto bytes = platform::read_up_to(fd->get(), uint64_t(1) << 34);
  if (!bytes) return save_error(bytes.error().message());
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace tarnel::convert
