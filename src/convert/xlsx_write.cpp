// Tables to an XLSX workbook, written here part by part into a ZIP archive
// (libzip): sheet names made valid and unique, typed cells, the two date
// formats and Excel's size limits. Each sheet's XML is made row by row as
// the archive is compressed, so a sheet is never held as text, and every
// number is written once, in the shortest form that reads back as its
// double. The archive goes through a file in a private scratch folder (the
// conversion's, recorded so that a kill leaves nothing), is checked to open
// with the workbook reader, and is read back into memory.
#include <zip.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "convert/table.h"
#include "extract/workbook.h"
#include "platform/file_read.h"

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

constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// The cell styles: 0 plain, 1 a date with its time, 2 a date alone.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy-mm-dd hh:mm"/>)"
    R"(<numFmt numFmtId="165" formatCode="yyyy-mm-dd"/></numFmts>)"
    R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
    R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

// Text for XML: the five characters that markup reads escaped, a control
// character (which XML cannot hold) as the workbook's "_xHHHH_", the "_" of
// a text that looks like such an escape as "_x005F_", and a NUL, which
// Excel does not keep, as U+FFFD. Bytes that are no UTF-8 become U+FFFD.
void append_xml_text(std::string& out, std::string_view text, bool attribute) {
  std::string valid;
  if (!is_valid_utf8(text)) {
    valid = utf8_lossy(text);
    text = valid;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        if (attribute) {
          out += "&quot;";
          continue;
        }
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        continue;
      case '_':
        if (i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 4])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 5]))) {
          out += "_x005F_";
          continue;
        }
        break;
      default:
        break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && (attribute || (c != '\t' && c != '\n'))) {
      out += fmt::format("_x{:04X}_", u);
      continue;
    }
    out += c;
  }
}

// "A", "B", ... "XFD" for a 0-based column.
void append_column(std::string& out, size_t col) {
  char letters[4];
  size_t n = 0;
  for (size_t c = col + 1; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) out += letters[--n];
}

// The shortest decimal form that reads back as `x`.
void append_number(std::string& out, double x) {
  char text[40];
  auto [end, ec] = std::to_chars(text, text + sizeof text, x);
  out.append(text, ec == std::errc() ? end : text);
}

// One sheet's XML, made a row at a time as the archive reads it: a source
// of libzip's that holds the row being handed over, never the sheet.
class SheetXml {
 public:
  explicit SheetXml(const TableSheet& sheet) : sheet_(sheet) {}

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<SheetXml*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        self->row_ = 0;
        self->chunk_.assign(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                            "\n<worksheet xmlns=\"");
        self->chunk_ += kMainNs;
        self->chunk_ += "\" xmlns:r=\"";
        self->chunk_ += kRelNs;
        self->chunk_ += "\"><sheetData>";
        self->at_ = 0;
        self->ended_ = false;
        return 0;
      case ZIP_SOURCE_READ:
        return self->read(static_cast<char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->mtime = std::time(nullptr);
        st->valid |= ZIP_STAT_MTIME;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error_, data, length);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  ~SheetXml() { zip_error_fini(&error_); }

 private:
  zip_int64_t read(char* data, zip_uint64_t length) {
    zip_uint64_t given = 0;
    while (given < length) {
      if (at_ == chunk_.size()) {
        if (ended_) break;
        next_chunk();
      }
      const size_t n = std::min<size_t>(chunk_.size() - at_, length - given);
      std::memcpy(data + given, chunk_.data() + at_, n);
      at_ += n;
      given += n;
    }
    return static_cast<zip_int64_t>(given);
  }

  // The next rows' XML, some 64 KiB of it, or the end of the sheet.
  void next_chunk() {
    chunk_.clear();
    at_ = 0;
    while (chunk_.size() < (64u << 10) && row_ < sheet_.rows.size()) append_row(row_++);
    if (row_ == sheet_.rows.size() && chunk_.size() < (64u << 10)) {
      chunk_ += "</sheetData></worksheet>";
      ended_ = true;
    }
  }

  void append_row(size_t r) {
    const auto& row = sheet_.rows[r];
    bool opened = false;
    for (size_t c = 0; c < row.size(); ++c) {
      const auto& v = row[c].value;
      if (std::holds_alternative<TableCell::Empty>(v)) continue;
      if (const auto* t = std::get_if<std::string>(&v); t && t->empty()) continue;
      // A workbook holds no NaN or infinity ("NAN" and "INF" read back as
      // no number at all): such a cell stays empty.
      if (const auto* x = std::get_if<double>(&v); x && !std::isfinite(*x)) continue;
      if (!opened) {
        chunk_ += "<row r=\"";
        chunk_ += std::to_string(r + 1);
        chunk_ += "\">";
        opened = true;
      }
      chunk_ += "<c r=\"";
      append_column(chunk_, c);
      chunk_ += std::to_string(r + 1);
      chunk_ += '"';
      if (const auto* x = std::get_if<double>(&v)) {
        chunk_ += "><v>";
        append_number(chunk_, *x);
        chunk_ += "</v></c>";
      } else if (const auto* t = std::get_if<std::string>(&v)) {
        chunk_ += R"( t="inlineStr"><is><t xml:space="preserve">)";
        append_xml_text(chunk_, *t, false);
        chunk_ += "</t></is></c>";
      } else if (const auto* b = std::get_if<bool>(&v)) {
        chunk_ += *b ? R"( t="b"><v>1</v></c>)" : R"( t="b"><v>0</v></c>)";
      } else if (const auto* dt = std::get_if<TableCell::DateTime>(&v)) {
        chunk_ += dt->has_time ? R"( s="1"><v>)" : R"( s="2"><v>)";
        append_number(chunk_, dt->serial);
        chunk_ += "</v></c>";
      }
    }
    if (opened) chunk_ += "</row>";
  }

  const TableSheet& sheet_;
  std::string chunk_;
  size_t at_ = 0, row_ = 0;
  bool ended_ = false;
  zip_error_t error_ = {};
};

}  // namespace

namespace {

// `text` trimmed of white space, then of apostrophes, which no sheet name
// may start or end with.
std::string_view trim_name(std::string_view text) {
  std::string_view t = unicode::trim(text);
  while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
  while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
  return t;
}

}  // namespace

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
    for (const auto& row : sheet.rows)
      for (const auto& cell : row)
        if (const auto* t = std::get_if<std::string>(&cell.value); t && utf16_units(*t) > MAX_TEXT_UNITS)
          return save_error("String exceeds Excel's limit of 32,767 characters.");
  }
  const std::string file = (scratch / "book.xlsx").string();
  int code = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) return save_error("the workbook could not be created");
  struct ZipGuard {
    zip_t* zip;
    ~ZipGuard() {
      if (zip) zip_discard(zip);
    }
  } guard{zip};

  // The package's own parts, alive until the archive is written.
  std::vector<std::string> parts;
  parts.reserve(5);
  std::vector<std::unique_ptr<SheetXml>> sources;
  auto add = [&](const std::string& name, zip_source_t* source) {
    if (!source) return false;
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return false;
    }
    // The usual level of office suites: the highest costs three times the
    // time for a few per cent of the size.
    return zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) == 0;
  };
  auto add_text = [&](const std::string& name, std::string text) {
    parts.push_back(std::move(text));
    return add(name, zip_source_buffer(zip, parts.back().data(), parts.back().size(), 0));
  };

  std::string types =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" )"
      R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/styles.xml" )"
      R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
  std::string workbook = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                         "\n<workbook xmlns=\"" +
                         std::string(kMainNs) + "\" xmlns:r=\"" + std::string(kRelNs) + "\"><sheets>";
  std::string relations = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                          "\n<Relationships xmlns=\"" +
                          std::string(kPackageRelNs) + "\">";
  std::vector<std::string> names;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const std::string name = clean_sheet_name(sheets[i].name, names);
    const std::string n = std::to_string(i + 1);
    types +=
        R"(<Override PartName="/xl/worksheets/sheet)" + n +
        R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
    workbook += "<sheet name=\"";
    append_xml_text(workbook, name, true);
    workbook += "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    relations += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRelNs) +
                 "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  relations += "<Relationship Id=\"rIdStyles\" Type=\"" + std::string(kRelNs) +
               "/styles\" Target=\"styles.xml\"/></Relationships>";
  const std::string package_relations = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                        "\n<Relationships xmlns=\"" +
                                        std::string(kPackageRelNs) + "\"><Relationship Id=\"rId1\" Type=\"" +
                                        std::string(kRelNs) +
                                        "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  if (!add_text("[Content_Types].xml", types + "</Types>") || !add_text("_rels/.rels", package_relations) ||
      !add_text("xl/workbook.xml", workbook + "</sheets></workbook>") ||
      !add_text("xl/_rels/workbook.xml.rels", relations) || !add_text("xl/styles.xml", std::string(kStyles)))
    return save_error("the workbook could not be created");
  for (size_t i = 0; i < sheets.size(); ++i) {
    sources.push_back(std::make_unique<SheetXml>(sheets[i]));
    if (!add(fmt::format("xl/worksheets/sheet{}.xml", i + 1),
             zip_source_function(zip, &SheetXml::callback, sources.back().get())))
      return save_error("the workbook could not be created");
  }
  guard.zip = nullptr;
  if (zip_close(zip) != 0) {
    const std::string why = zip_strerror(zip);
    zip_discard(zip);
    return save_error(why);
  }
  // Called written only once it opens: its package, its book and every
  // sheet's markup read back by the workbook reader, which keeps nothing.
  auto written = extract::Workbook::open(std::filesystem::path(file));
  if (std::holds_alternative<extract::WorkbookError>(written))
    return save_error("the workbook written does not open");
  const auto& book = std::get<extract::Workbook>(written);
  if (book.sheet_names().size() != sheets.size()) return save_error("the workbook written does not open");
  for (size_t i = 0; i < sheets.size(); ++i)
    if (std::holds_alternative<extract::WorkbookError>(book.read_sheet(i, {.max_rows = 1, .max_cols = 1})))
      return save_error("the workbook written does not open");
  auto fd = platform::open_regular_file(file);
  if (!fd) return save_error(fd.error().message());
  auto bytes = platform::read_up_to(fd->get(), uint64_t(1) << 34);
  if (!bytes) return save_error(bytes.error().message());
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace tarnel::convert
