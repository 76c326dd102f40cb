// Tables to an XLSX workbook through libxlsxwriter: sheet names made valid
// and unique, typed cells, the two date formats and Excel's size limits.
// libxlsxwriter writes only to files, so the workbook goes through a file in
// a private scratch folder (the conversion's, recorded so that a kill leaves
// nothing), row by row, and is read back into memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xlsxwriter.h>
#include <cstdlib>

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

struct XlsxWriter {
#define TARNEL_FIELD(f) decltype(&::f) f = nullptr;
  TARNEL_XLSX_FUNCTIONS(TARNEL_FIELD)
#undef TARNEL_FIELD
};

Result<XlsxWriter> load_writer() {
  XlsxWriter writer;
#define TARNEL_LOAD(f)                                                                 \
  {                                                                                    \
    TRY_ASSIGN(void* found, platform::library_function(TARNEL_XLSXWRITER_SONAME, #f)); \
    writer.f = reinterpret_cast<decltype(writer.f)>(found);                            \
  }
  TARNEL_XLSX_FUNCTIONS(TARNEL_LOAD)
#undef TARNEL_LOAD
  return writer;
}

Result<const XlsxWriter*> xlsx_writer() {
  static const Result<XlsxWriter> loaded = load_writer();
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

}  // namespace

std::string clean_sheet_name(std::string_view name, std::vector<std::string>& taken) {
  std::string kept;
  for (char c : name)
    if (std::string_view("[]:*?/\\").find(c) == std::string_view::npos) kept += c;
  std::string_view t = unicode::trim(kept);
  while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
  while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
  const std::string base = t.empty() ? std::string(default_sheet_label()) : first_chars(t, 31);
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
          err = lxw->worksheet_write_number(ws, rr, cc, *x, nullptr);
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
  auto fd = platform::open_regular_file(file);
  if (!fd) return save_error(fd.error().message());
  auto bytes = platform::read_up_to(fd->get(), uint64_t(1) << 34);
  if (!bytes) return save_error(bytes.error().message());
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace tarnel::convert
