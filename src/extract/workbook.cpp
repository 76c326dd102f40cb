// The workbook readers: Office Open XML and OpenDocument spreadsheets on
// libzip + pugixml, legacy .xls on the project's own record reader.
#include "extract/workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <pugixml.hpp>

#include "common/utf8.h"
#include "extract/file_signature.h"
#include "extract/number_format.h"
#include "extract/office_package.h"
#include "extract/office_xml.h"
#include "extract/xls_records.h"
#include "extract/xml_children.h"
#include "extract/zip_archive.h"
#include "platform/file_read.h"

namespace tarnel::extract {

namespace {

// The most entries an archive may have and the most bytes of one XML part we
// decompress; a larger part is refused, never read without bound.
constexpr uint64_t kMaxEntries = 5000;
constexpr uint64_t kPartLimit = 256ull << 20;
// The most cells one repeated OpenDocument row or cell may expand to: the
// format's repeat counts are a compact way to ask for billions of cells.
constexpr uint64_t kMaxCells = 20'000'000;
constexpr uint32_t kMaxRow = 1u << 20, kMaxCol = 1u << 14;
// The largest legacy workbook read.
constexpr uint64_t kXlsReadLimit = 512ull << 20;

// Collects the cells of one sheet in one pass: tracks the used range over
// every value and keeps the cells that fall in the first `max_rows` rows and
// `max_cols` columns of it, their texts within `max_text` bytes. A cell
// outside that window only widens the range. A text that stands elsewhere
// (a shared string, a repeated cell's text) is counted where a cell names
// it and copied into the cells kept only when the sheet is finished, and
// not at all into a cut sheet its caller does not keep: a text named by a
// million cells costs its own bytes and what the kept cells hold.
class SheetBuilder {
 public:
  // One value: its cell, and where its text stands until the sheet is
  // finished, or null when the cell holds its own.
  struct Value {
    uint32_t col = 0;
    Cell cell;
    const std::string* text = nullptr;
    uint64_t text_size() const { return text ? text->size() : cell.text.size(); }
  };

  explicit SheetBuilder(const SheetReadOptions& options)
      : max_rows_(options.max_rows),
        max_cols_(options.max_cols),
        max_cells_(options.max_cells),
        max_text_(options.max_text),
        keep_cut_(options.keep_cut) {}

  // True once more cells than allowed were given or more text than the
  // caller keeps: the readers stop there.
  bool full() const { return added_ > max_cells_ || cut_; }
  bool cut() const { return cut_; }

  // What text may still be kept; a reader that finds more than that to
  // build ends the sheet, cut.
  uint64_t text_left() const { return max_text_ - kept_text_; }
  void texts_outgrown() { cut_ = true; }

  // A text the builder keeps until it finishes, for values to name.
  const std::string& hold(std::string text) { return held_.emplace_back(std::move(text)); }

  // Whether a value at (row, col) would be kept, as the window stands.
  bool keeps(uint32_t row, uint32_t col) const {
    if (used_.empty) return true;
    return row < uint64_t(used_.first_row) + max_rows_ && col < uint64_t(used_.first_col) + max_cols_;
  }
  // How many of `count` values from (row, col) on would be kept, the first
  // of them moving the window where it would.
  uint64_t kept_of(uint32_t row, uint32_t col, uint64_t count) const {
    if (!keeps(row, col)) return 0;
    const uint64_t start = used_.empty ? col : std::min(used_.first_col, col);
    return std::min<uint64_t>(count, start + max_cols_ - col);
  }
  // `cells` values not kept, the last at (row, col): they count against
  // the cell limit and widen the used range.
  void pass(uint32_t row, uint32_t col, uint64_t cells = 1) {
    added_ = cells > max_cells_ - std::min(max_cells_, added_) ? max_cells_ + 1 : added_ + cells;
    if (!full()) widen(row, col);
  }

  void add(uint32_t row, uint32_t col, Cell cell) { add(row, {col, std::move(cell), nullptr}); }
  // A text cell whose text stands in `text`, which outlives the builder.
  void add_text(uint32_t row, uint32_t col, const std::string& text) {
    add(row, {col, Cell{Cell::Type::Text, {}, 0, false, {}}, &text});
  }

  void add(uint32_t row, Value value) {
    if (value.cell.type == Cell::Type::Empty || full()) return;
    if (!keeps(row, value.col)) {
      pass(row, value.col);
      return;
    }
    if (value.text_size() > max_text_ - kept_text_) {
      cut_ = true;
      return;
    }
    if (++added_ > max_cells_) return;
    kept_text_ += value.text_size();
    widen(row, value.col);
    rows_[row].push_back(std::move(value));
  }

  // The same `values` (ascending columns) in each of `count` rows from
  // `row`. Once a row falls past the kept rows, so do the rest: they only
  // count and widen the used range, so a row repeated a million times costs
  // what the kept rows cost, not a million rows of cells.
  void add_repeated(uint32_t row, uint64_t count, const std::vector<Value>& values) {
    for (uint64_t k = 0; k < count && !full(); ++k) {
      uint64_t r = row + k;
      if (k > 0 && r >= uint64_t(used_.first_row) + max_rows_) {
        pass(static_cast<uint32_t>(row + count - 1), values.back().col, (count - k) * values.size());
        return;
      }
      for (const auto& value : values) add(static_cast<uint32_t>(r), value);
    }
  }

  Sheet finish(std::string name) {
    Sheet sheet;
    sheet.name = std::move(name);
    sheet.used = used_;
    sheet.cut = cut_;
    if (cut_ && !keep_cut_) return sheet;
    for (auto& [row, values] : rows_) {
      std::stable_sort(values.begin(), values.end(), [](auto& a, auto& b) { return a.col < b.col; });
      // A cell given twice keeps its last value.
      std::vector<std::pair<uint32_t, Cell>> unique;
      for (auto& v : values) {
        if (v.text) v.cell.text = *v.text;
        if (!unique.empty() && unique.back().first == v.col)
          unique.back().second = std::move(v.cell);
        else
          unique.emplace_back(v.col, std::move(v.cell));
      }
      values = {};
      if (!unique.empty()) sheet.rows.push_back({row, std::move(unique)});
    }
    return sheet;
  }

 private:
  void widen(uint32_t row, uint32_t col) {
    if (used_.empty) {
      used_ = {false, row, row, col, col};
      return;
    }
    const uint32_t top = used_.first_row, left = used_.first_col;
    used_.first_row = std::min(used_.first_row, row);
    used_.last_row = std::max(used_.last_row, row);
    used_.first_col = std::min(used_.first_col, col);
    used_.last_col = std::max(used_.last_col, col);
    if (used_.first_row != top || used_.first_col != left) drop_outside();
  }

  // The window moved up or left: what fell out of it goes, and its text
  // with it.
  void drop_outside() {
    const uint64_t row_end = uint64_t(used_.first_row) + max_rows_;
    const uint64_t col_end = uint64_t(used_.first_col) + max_cols_;
    while (!rows_.empty() && rows_.rbegin()->first >= row_end) {
      for (const auto& value : rows_.rbegin()->second) kept_text_ -= value.text_size();
      rows_.erase(std::prev(rows_.end()));
    }
    if (max_cols_ == UINT32_MAX) return;
    for (auto& [row, values] : rows_) {
      std::erase_if(values, [&](const Value& v) {
        if (v.col < col_end) return false;
        kept_text_ -= v.text_size();
        return true;
      });
    }
  }

  uint32_t max_rows_, max_cols_;
  uint64_t max_cells_, max_text_;
  bool keep_cut_;
  bool cut_ = false;
  uint64_t added_ = 0, kept_text_ = 0;
  UsedRange used_;
  std::map<uint32_t, std::vector<Value>> rows_;
  std::deque<std::string> held_;  // never moved, so values may point into it
};

WorkbookError too_many_cells() {
  return {WorkbookError::Kind::TooManyCells, "more cells than allowed"};
}

Cell text_cell(std::string text) {
  return {Cell::Type::Text, std::move(text), 0, false, {}};
}

std::optional<double> parse_number(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

Cell number_cell(std::string_view text) {
  if (auto v = parse_number(text)) return {Cell::Type::Number, {}, *v, false, {}};
  // A value that is not a number is still shown rather than lost.
  return text_cell(std::string(text));
}

// ---- Office Open XML (.xlsx, .xlsm) ----

std::variant<pugi::xml_document*, WorkbookError> load_part(const ZipArchive& zip, const std::string& name,
                                                           pugi::xml_document& doc) {
  auto m = zip.read(name, kPartLimit);
  if (m.status == ZipArchive::ReadStatus::Missing)
    return WorkbookError{WorkbookError::Kind::NotWorkbook, name + " is missing"};
  if (m.status != ZipArchive::ReadStatus::Ok || m.cut)
    return WorkbookError{WorkbookError::Kind::NotWorkbook, name + " cannot be read"};
  // pugixml never reads a DTD or expands entities beyond the five of XML and
  // character references, so a part cannot pull in outside content.
  auto parsed = doc.load_buffer(m.bytes.data(), m.bytes.size(),
                                (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_doctype);
  if (!parsed) return WorkbookError{WorkbookError::Kind::NotWorkbook, name + ": " + parsed.description()};
  return &doc;
}

// A text of the workbook as it was meant: "_xHHHH_" stands for the UTF-16
// unit HHHH (a character XML cannot hold, such as a carriage return), and
// "_x005F_" for the "_" of a text that looks like an escape itself. A pair
// of surrogates is one character; a lone one becomes U+FFFD.
std::string decode_xstring(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  auto unit_at = [&](size_t i) -> std::optional<uint32_t> {
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
      return std::nullopt;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 6, v, 16);
    if (ec != std::errc() || end != text.data() + i + 6) return std::nullopt;
    return v;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto unit = unit_at(i);
    if (!unit) {
      out += text[i++];
      continue;
    }
    i += 7;
    uint32_t cp = *unit;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      auto low = unit_at(i);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        i += 7;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

// The text of a shared string or inline string: its t, or the t of its runs,
// leaving out phonetic guides.
std::string rich_text(pugi::xml_node si) {
  std::string out;
  for (auto c : si.children()) {
    auto name = local_name(c.name());
    if (name == "t") {
      out += c.text().get();
    } else if (name == "r") {
      for (auto t : c.children())
        if (local_name(t.name()) == "t") out += t.text().get();
    }
  }
  return decode_xstring(out);
}

// "AB12" -> column 27, row 11 (0-based). False when the reference is malformed.
bool parse_ref(std::string_view ref, uint32_t& row, uint32_t& col) {
  size_t i = 0;
  uint64_t c = 0, r = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && c <= kMaxCol) c = c * 26 + (ref[i++] - 'A' + 1);
  if (i == 0 || i == ref.size()) return false;
  while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && r <= kMaxRow) r = r * 10 + (ref[i++] - '0');
  if (i != ref.size() || r == 0 || c > kMaxCol || r > kMaxRow) return false;
  row = static_cast<uint32_t>(r - 1);
  col = static_cast<uint32_t>(c - 1);
  return true;
}

struct XlsxBook {
  std::unique_ptr<ZipArchive> zip;
  std::vector<std::string> sheet_parts;  // same order as the names
  std::string shared_strings_part;
  std::vector<FormatKind> style_kinds;  // by cell style (cellXfs) index
  bool date1904 = false;
  // Read with the first sheet that needs them.
  std::optional<std::vector<std::string>> shared;
  std::optional<WorkbookError> shared_error;
};

// What each cell style's number format makes of a number. A workbook without
// a readable styles part has no dates, only numbers.
std::vector<FormatKind> read_style_kinds(const ZipArchive& zip, const std::string& part) {
  std::vector<FormatKind> kinds;
  pugi::xml_document doc;
  if (std::holds_alternative<WorkbookError>(load_part(zip, part, doc))) return kinds;
  auto sheet = child_local(doc, "styleSheet");
  std::map<uint32_t, FormatKind> custom;
  for (auto f : child_local(sheet, "numFmts").children()) {
    if (local_name(f.name()) != "numFmt") continue;
    custom[f.attribute("numFmtId").as_uint()] = format_code_kind(f.attribute("formatCode").value());
  }
  for (auto xf : child_local(sheet, "cellXfs").children()) {
    if (local_name(xf.name()) != "xf") continue;
    uint32_t id = xf.attribute("numFmtId").as_uint();
    auto it = custom.find(id);
    kinds.push_back(it != custom.end() ? it->second : builtin_format_kind(id));
  }
  return kinds;
}

// How an .xlsx part read in pieces ended: nullopt when whole (or read as far
// as needed); else the sheet's error. `foreign` is set for a part in an
// encoding other than UTF-8, which only the whole-part parser reads.
std::optional<WorkbookError> read_children(const ZipArchive& zip, const std::string& part,
                                           std::string_view parent, std::string_view child,
                                           const std::function<bool(pugi::xml_node)>& take, bool* foreign) {
  pugi::xml_document doc;
  std::string fault;
  XmlChildren children(parent, child, [&](std::string_view bytes) {
    auto parsed = doc.load_buffer(bytes.data(), bytes.size(),
                                  (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_doctype,
                                  pugi::encoding_utf8);
    if (!parsed) {
      fault = part + ": " + parsed.description();
      return false;
    }
    return take(doc.document_element());
  });
  bool cut = false;
  const auto status = zip.read_pieces(
      part, kPartLimit, [&](std::string_view piece) { return children.feed(piece); }, &cut);
  if (status == ZipArchive::ReadStatus::Missing)
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, part + " is missing"};
  if (status != ZipArchive::ReadStatus::Ok || cut)
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, part + " cannot be read"};
  const auto end = children.finish();
  if (end == XmlChildren::End::Foreign) {
    *foreign = true;
    return std::nullopt;
  }
  if (!fault.empty()) return WorkbookError{WorkbookError::Kind::SheetUnreadable, fault};
  if (end == XmlChildren::End::Broken)
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, part + ": malformed markup"};
  return std::nullopt;
}

// The same over a part parsed whole, for the encodings only pugixml reads.
std::optional<WorkbookError> read_children_whole(const ZipArchive& zip, const std::string& part,
                                                 std::string_view parent, std::string_view child,
                                                 const std::function<bool(pugi::xml_node)>& take) {
  pugi::xml_document doc;
  auto r = load_part(zip, part, doc);
  if (auto* e = std::get_if<WorkbookError>(&r))
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, e->detail};
  pugi::xml_node parent_node =
      parent.empty() ? doc.document_element() : child_local(doc.document_element(), parent);
  for (auto n : parent_node.children())
    if (local_name(n.name()) == child && !take(n)) break;
  return std::nullopt;
}

std::optional<WorkbookError> each_child(const ZipArchive& zip, const std::string& part,
                                        std::string_view parent, std::string_view child,
                                        const std::function<bool(pugi::xml_node)>& take) {
  bool foreign = false;
  auto error = read_children(zip, part, parent, child, take, &foreign);
  if (foreign) return read_children_whole(zip, part, parent, child, take);
  return error;
}

// The workbook's shared strings, read once for all its sheets; a workbook
// without the part has none.
const std::vector<std::string>* shared_strings(XlsxBook& book, std::optional<WorkbookError>& error) {
  if (!book.shared) {
    book.shared.emplace();
    if (!book.shared_strings_part.empty() &&
        book.zip->read(book.shared_strings_part, 0).status != ZipArchive::ReadStatus::Missing) {
      book.shared_error = each_child(*book.zip, book.shared_strings_part, "", "si", [&](pugi::xml_node si) {
        book.shared->push_back(rich_text(si));
        return true;
      });
    }
  }
  error = book.shared_error;
  return error ? nullptr : &*book.shared;
}

// The cells of one row of a worksheet (or a macro sheet: their cells are
// written alike).
void read_xlsx_row(pugi::xml_node row, const XlsxBook& book, const std::vector<std::string>& shared,
                   SheetBuilder& builder, uint32_t& next_row) {
  uint32_t row_index = next_row;
  if (auto ra = row.attribute("r")) {
    uint64_t r1 = ra.as_ullong();
    if (r1 >= 1 && r1 <= kMaxRow) row_index = static_cast<uint32_t>(r1 - 1);
  }
  next_row = row_index + 1;
  uint32_t next_col = 0;
  for (auto c : row.children()) {
    if (builder.full()) break;
    if (local_name(c.name()) != "c") continue;
    uint32_t rr = row_index, cc = next_col;
    if (auto ref = c.attribute("r")) {
      uint32_t pr, pc;
      if (parse_ref(ref.value(), pr, pc)) rr = pr, cc = pc;
    }
    next_col = cc + 1;
    std::string_view type = c.attribute("t").value();
    auto v = child_local(c, "v");
    std::string_view vtext = v.text().get();
    Cell cell;
    if (type == "s") {
      uint64_t idx = 0;
      auto [end, ec] = std::from_chars(vtext.data(), vtext.data() + vtext.size(), idx);
      if (ec != std::errc() || idx >= shared.size() || shared[idx].empty()) continue;
      // Counted here, copied only into the cells of a sheet kept.
      builder.add_text(rr, cc, shared[idx]);
      continue;
    } else if (type == "inlineStr") {
      cell = text_cell(rich_text(child_local(c, "is")));
    } else if (type == "str") {
      cell = text_cell(decode_xstring(vtext));
    } else if (type == "b") {
      if (v) cell = {Cell::Type::Boolean, {}, 0, vtext == "1" || vtext == "true", {}};
    } else if (type == "e") {
      if (v) cell = {Cell::Type::Error, std::string(vtext), 0, false, {}};
    } else if (type == "d") {
      if (v) cell = {Cell::Type::IsoText, std::string(vtext), 0, false, {}};
    } else if (v) {
      cell = number_cell(vtext);
      // A number is a date by its style's number format (style 0 when the
      // cell names none).
      if (cell.type == Cell::Type::Number && (type.empty() || type == "n") && std::isfinite(cell.number)) {
        size_t style = c.attribute("s").as_uint(0);
        if (style < book.style_kinds.size() && book.style_kinds[style] == FormatKind::Date)
          cell.date_serial = cell.number + (book.date1904 ? kDays1904 : 0);
      }
    }
    if (cell.type == Cell::Type::Text && cell.text.empty()) continue;
    builder.add(rr, cc, std::move(cell));
  }
}

std::variant<Sheet, WorkbookError> read_xlsx_sheet(XlsxBook& book, size_t index, std::string name,
                                                   const SheetReadOptions& options) {
  std::optional<WorkbookError> error;
  const auto* shared = shared_strings(book, error);
  if (!shared) return *error;
  SheetBuilder builder(options);
  uint32_t next_row = 0;
  error = each_child(*book.zip, book.sheet_parts[index], "sheetData", "row", [&](pugi::xml_node row) {
    read_xlsx_row(row, book, *shared, builder, next_row);
    return !builder.full();
  });
  if (error) return *error;
  if (builder.full() && !builder.cut()) return too_many_cells();
  return builder.finish(std::move(name));
}

std::variant<XlsxBook, WorkbookError> open_xlsx(const platform::OpenedFile& file,
                                                std::vector<std::string>& names) {
  auto opened = ZipArchive::open(file);
  if (auto* f = std::get_if<ZipArchive::Failure>(&opened))
    return WorkbookError{WorkbookError::Kind::NotWorkbook,
                         f->io_text.empty() ? "not a ZIP archive" : f->io_text};
  XlsxBook book;
  book.zip = std::make_unique<ZipArchive>(std::move(std::get<ZipArchive>(opened)));
  if (book.zip->entry_count() > kMaxEntries)
    return WorkbookError{WorkbookError::Kind::NotWorkbook, "too many entries"};

  // The book is the part the package names, whatever it is called; its
  // sheets, shared strings and styles are the parts its relationships name.
  const std::string workbook_part = main_part(*book.zip, "xl/workbook.xml");
  const std::string base = workbook_part.substr(0, workbook_part.rfind('/') + 1);
  const auto rels = read_relations(*book.zip, workbook_part);

  pugi::xml_document doc;
  auto r = load_part(*book.zip, workbook_part, doc);
  if (auto* e = std::get_if<WorkbookError>(&r)) return *e;
  auto workbook = doc.document_element();
  book.date1904 = child_local(workbook, "workbookPr").attribute("date1904").as_bool(false);
  auto sheets = child_local(workbook, "sheets");
  for (auto s : sheets.children()) {
    if (local_name(s.name()) != "sheet") continue;
    auto rid = attr_local(s, "id");
    auto it = rels.find(rid.value());
    names.push_back(s.attribute("name").value());
    book.sheet_parts.push_back(it != rels.end()
                                   ? it->second.target
                                   : base + "worksheets/sheet" + std::to_string(names.size()) + ".xml");
  }
  // The usual names are the fallback.
  book.shared_strings_part = base + "sharedStrings.xml";
  std::string styles_part = base + "styles.xml";
  for (const auto& [id, relation] : rels) {
    (void)id;
    if (relation_is(relation, "sharedStrings")) book.shared_strings_part = relation.target;
    if (relation_is(relation, "styles")) styles_part = relation.target;
  }
  book.style_kinds = read_style_kinds(*book.zip, styles_part);
  return book;
}

// ---- OpenDocument (.ods) ----

struct OdsBook {
  std::unique_ptr<pugi::xml_document> doc;
  std::vector<pugi::xml_node> tables;
};

// The cell's value; nullopt when its text grows past `max_text` (its
// spaces are a count each, so a few bytes may ask for a thousand).
std::optional<Cell> ods_cell(pugi::xml_node c, uint64_t max_text) {
  std::string_view type = attr_local(c, "value-type").value();
  if (type.empty()) {
    // A cell without a type holds no value (what looks like text in it is
    // an annotation or nothing).
    return Cell{};
  }
  if (type == "float" || type == "percentage" || type == "currency") {
    auto v = attr_local(c, "value");
    if (v) return number_cell(v.value());
  } else if (type == "boolean") {
    std::string_view b = attr_local(c, "boolean-value").value();
    return Cell{Cell::Type::Boolean, {}, 0, b == "true" || b == "1", {}};
  } else if (type == "date") {
    // Dates and times stay the ISO text OpenDocument stores: conversion
    // shows them as text, and extraction as they are.
    return Cell{Cell::Type::IsoText, attr_local(c, "date-value").value(), 0, false, {}};
  } else if (type == "time") {
    return Cell{Cell::Type::IsoText, attr_local(c, "time-value").value(), 0, false, {}};
  }
  // string (and anything unknown): the text of its paragraphs, one per line.
  std::string text;
  bool first = true;
  for (auto p : c.children()) {
    if (local_name(p.name()) != "p") continue;
    if (!first) text += '\n';
    first = false;
    // Spaces are written as <text:s text:c="N"/>, tabs as <text:tab/>.
    struct Walker : pugi::xml_tree_walker {
      std::string* out;
      uint64_t max;
      bool for_each(pugi::xml_node& n) override {
        if (n.type() == pugi::node_pcdata) {
          *out += n.value();
        } else if (n.type() == pugi::node_element) {
          auto name = local_name(n.name());
          if (name == "s") {
            uint64_t count = std::clamp<uint64_t>(attr_local(n, "c").as_ullong(1), 1, 1000);
            out->append(count, ' ');
          } else if (name == "tab") {
            *out += '\t';
          } else if (name == "line-break") {
            *out += '\n';
          }
        }
        return out->size() <= max;
      }
    } walker;
    walker.out = &text;
    walker.max = max_text;
    p.traverse(walker);
    if (text.size() > max_text) return std::nullopt;
  }
  if (text.empty()) return Cell{};
  return text_cell(std::move(text));
}

// One row's cells, repeated as the row says. False when the sheet ends here
// (too many cells, texts past what the caller keeps, the last row reached).
bool collect_ods_row(pugi::xml_node n, SheetBuilder& builder, uint64_t& row, uint64_t& cells) {
  uint64_t repeat = std::max<uint64_t>(1, attr_local(n, "number-rows-repeated").as_ullong(1));
  // Read the row's cells once; repeat them only if they hold values.
  std::vector<SheetBuilder::Value> values;
  uint64_t col = 0, values_text = 0;
  for (auto c : n.children()) {
    auto cname = local_name(c.name());
    if (cname != "table-cell" && cname != "covered-table-cell") continue;
    uint64_t crepeat = std::max<uint64_t>(1, attr_local(c, "number-columns-repeated").as_ullong(1));
    auto read = ods_cell(c, builder.text_left());
    if (!read) {
      builder.texts_outgrown();
      return false;
    }
    Cell& cell = *read;
    if (cell.type != Cell::Type::Empty) {
      // The columns the builder keeps are copies of the cell; the others
      // only widen the used range, however many the cell repeats to.
      const uint64_t end = std::min<uint64_t>(col + crepeat, kMaxCol);
      uint64_t kept = builder.kept_of(static_cast<uint32_t>(row), static_cast<uint32_t>(col), end - col);
      if (col + kept < end) {
        // Passed in every row the row repeats to.
        const uint64_t rows = std::min<uint64_t>(repeat, kMaxRow - row);
        builder.pass(static_cast<uint32_t>(row + rows - 1), static_cast<uint32_t>(end - 1),
                     (end - col - kept) * rows);
      }
      // The row's values name the cell's one text, which the builder
      // counts for each and copies only into the cells of a sheet kept.
      // They are as many as the builder could take, and one more, at which
      // it stops.
      const uint64_t size = cell.text.size();
      const uint64_t left = builder.text_left(), room = left > values_text ? left - values_text : 0;
      if (size > 0 && room / size < kept) kept = room / size + 1;
      values_text += kept * size;
      const std::string* text = nullptr;
      if (kept > 0 && size > 0) text = &builder.hold(std::move(cell.text));
      for (uint64_t k = 0; k < kept; ++k) {
        if (++cells > kMaxCells) return false;
        values.push_back({static_cast<uint32_t>(col + k), cell, text});
      }
    }
    col += crepeat;
  }
  if (!values.empty()) {
    uint64_t count = std::min<uint64_t>(repeat, kMaxRow - row);
    cells += (count - 1) * values.size();
    if (cells > kMaxCells) return false;
    builder.add_repeated(static_cast<uint32_t>(row), count, values);
  }
  row += repeat;
  return row < kMaxRow;
}

// The rows of a table in document order, inside row groups, header rows
// and row lists however deep they nest. The format puts no bound on that
// nesting, so the walk goes down and back up the tree's own links rather
// than down the call stack.
void collect_ods_rows(pugi::xml_node table, SheetBuilder& builder, uint64_t& row, uint64_t& cells) {
  pugi::xml_node n = table.first_child();
  while (n) {
    if (builder.full()) return;
    auto name = local_name(n.name());
    if ((name == "table-row-group" || name == "table-header-rows" || name == "table-rows") &&
        n.first_child()) {
      n = n.first_child();
      continue;
    }
    if (name == "table-row" && !collect_ods_row(n, builder, row, cells)) return;
    // The next sibling, else that of the nearest enclosing group that has one.
    while (!n.next_sibling() && n.parent() != table) n = n.parent();
    n = n.next_sibling();
  }
}

std::variant<OdsBook, WorkbookError> open_ods(const platform::OpenedFile& file,
                                              std::vector<std::string>& names) {
  auto opened = ZipArchive::open(file);
  if (auto* f = std::get_if<ZipArchive::Failure>(&opened))
    return WorkbookError{WorkbookError::Kind::NotWorkbook,
                         f->io_text.empty() ? "not a ZIP archive" : f->io_text};
  auto& zip = std::get<ZipArchive>(opened);
  if (zip.entry_count() > kMaxEntries)
    return WorkbookError{WorkbookError::Kind::NotWorkbook, "too many entries"};
  if (odf_part_encrypted(zip, "content.xml"))
    return WorkbookError{WorkbookError::Kind::Encrypted, "its content is encrypted"};
  OdsBook book;
  book.doc = std::make_unique<pugi::xml_document>();
  auto r = load_part(zip, "content.xml", *book.doc);
  if (auto* e = std::get_if<WorkbookError>(&r)) return *e;
  auto spreadsheet =
      child_local(child_local(child_local(*book.doc, "document-content"), "body"), "spreadsheet");
  if (!spreadsheet) return WorkbookError{WorkbookError::Kind::NotWorkbook, "no spreadsheet body"};
  for (auto t : spreadsheet.children()) {
    if (local_name(t.name()) != "table") continue;
    names.push_back(attr_local(t, "name").value());
    book.tables.push_back(t);
  }
  return book;
}

// ---- Legacy Excel (.xls) ----

std::variant<Sheet, WorkbookError> read_xls_sheet(const XlsRecords& book, size_t index, std::string name,
                                                  const SheetReadOptions& options) {
  SheetBuilder builder(options);
  const bool whole = book.each_cell(index, [&](uint32_t row, uint32_t col, Cell&& cell) {
    builder.add(row, col, std::move(cell));
    return !builder.full();
  });
  if (builder.full() && !builder.cut()) return too_many_cells();
  if (!whole && !builder.cut())
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, "its texts outgrow its records"};
  return builder.finish(std::move(name));
}

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext;
}

}  // namespace

std::string cell_text(const Cell& cell) {
  switch (cell.type) {
    case Cell::Type::Empty:
      return {};
    case Cell::Type::Number:
      return number_text(cell.number);
    case Cell::Type::Boolean:
      return cell.boolean ? "true" : "false";
    case Cell::Type::Text:
    case Cell::Type::Error:
    case Cell::Type::IsoText:
      return cell.text;
  }
  return {};
}

struct Workbook::Impl {
  std::vector<std::string> names;
  std::variant<std::monostate, XlsxBook, OdsBook, XlsRecords> book;
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

const std::vector<std::string>& Workbook::sheet_names() const {
  return impl_->names;
}

std::variant<Workbook, WorkbookError> Workbook::open(const std::filesystem::path& path) {
  auto file = platform::open_for_parsing(path);
  if (!file.ok()) return WorkbookError{WorkbookError::Kind::NotWorkbook, file.error().display()};
  return open(*file);
}

std::variant<Workbook, WorkbookError> Workbook::open(const platform::OpenedFile& file) {
  try {
    auto impl = std::make_unique<Impl>();
    std::string ext = lower_extension(file.name);
    if (ext == ".xlsx" || ext == ".xlsm") {
      // A workbook saved with a password is a compound file holding the
      // encrypted package.
      auto head = platform::read_opened(file, kCompoundSignature.size());
      if (head.ok() && head->starts_with(kCompoundSignature)) {
        auto bytes = platform::read_opened(file, kXlsReadLimit);
        if (bytes.ok() && holds_encrypted_package(*bytes))
          return WorkbookError{WorkbookError::Kind::Encrypted, "an encrypted package"};
        return WorkbookError{WorkbookError::Kind::NotWorkbook, "a compound file"};
      }
      auto r = open_xlsx(file, impl->names);
      if (auto* e = std::get_if<WorkbookError>(&r)) return *e;
      impl->book = std::move(std::get<XlsxBook>(r));
    } else if (ext == ".ods") {
      auto r = open_ods(file, impl->names);
      if (auto* e = std::get_if<WorkbookError>(&r)) return *e;
      impl->book = std::move(std::get<OdsBook>(r));
    } else if (ext == ".xls") {
      // A legacy workbook holds at most 65,536 rows of 256 cells a sheet;
      // the bytes read here are the ones parsed, once.
      auto bytes = platform::read_opened(file, kXlsReadLimit + 1);
      if (!bytes.ok()) return WorkbookError{WorkbookError::Kind::NotWorkbook, bytes.error().display()};
      if (bytes->size() > kXlsReadLimit) return WorkbookError{WorkbookError::Kind::NotWorkbook, "too large"};
      auto read = XlsRecords::read(*bytes);
      if (auto* refused = std::get_if<XlsRefusal>(&read))
        return WorkbookError{refused->kind == XlsRefusal::Kind::Encrypted ? WorkbookError::Kind::Encrypted
                                                                          : WorkbookError::Kind::NotWorkbook,
                             std::move(refused->why)};
      auto& book = std::get<XlsRecords>(read);
      impl->names = book.sheet_names();
      impl->book = std::move(book);
    } else {
      return WorkbookError{WorkbookError::Kind::NotWorkbook, "not a workbook extension"};
    }
    return Workbook(std::move(impl));
  } catch (const std::exception& e) {
    return WorkbookError{WorkbookError::Kind::Fault, e.what()};
  } catch (...) {
    return WorkbookError{WorkbookError::Kind::Fault, "unknown fault"};
  }
}

std::variant<Sheet, WorkbookError> Workbook::read_sheet(size_t index, const SheetReadOptions& options) const {
  if (index >= impl_->names.size())
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, "no such sheet"};
  try {
    const std::string& name = impl_->names[index];
    if (auto* x = std::get_if<XlsxBook>(&impl_->book)) return read_xlsx_sheet(*x, index, name, options);
    if (auto* o = std::get_if<OdsBook>(&impl_->book)) {
      SheetBuilder builder(options);
      uint64_t row = 0, cells = 0;
      collect_ods_rows(o->tables[index], builder, row, cells);
      if (cells > kMaxCells) return WorkbookError{WorkbookError::Kind::SheetUnreadable, "too many cells"};
      if (builder.full() && !builder.cut()) return too_many_cells();
      return builder.finish(name);
    }
    if (auto* b = std::get_if<XlsRecords>(&impl_->book)) return read_xls_sheet(*b, index, name, options);
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, "no workbook"};
  } catch (const std::exception& e) {
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, e.what()};
  } catch (...) {
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, "unknown fault"};
  }
}

}  // namespace tarnel::extract
