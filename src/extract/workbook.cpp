// The workbook readers: Office Open XML and OpenDocument spreadsheets on
// libzip + pugixml, legacy .xls on the project's own record reader.
#include "extract/workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <pugixml.hpp>

#include "extract/number_format.h"
#include "extract/text_budget.h"
#include "extract/xls_records.h"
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
// every value and keeps the rows that fall in the first `max_rows` of it.
// With a budget, every text kept is taken from it.
class SheetBuilder {
 public:
  explicit SheetBuilder(const SheetReadOptions& options, TextBudget* budget = nullptr)
      : max_rows_(options.max_rows), max_cells_(options.max_cells), budget_(budget) {}

  // True once more cells than allowed were given, or more text than the
  // workbook's budget holds: the readers stop there.
  bool full() const { return added_ > max_cells_ || texts_out_; }
  bool texts_out() const { return texts_out_; }

  // What text the budget still holds; a reader that finds more than that
  // to build ends the sheet as full.
  uint64_t text_left() const { return budget_ ? budget_->left() : UINT64_MAX; }
  void texts_outgrown() { texts_out_ = true; }

  void add(uint32_t row, uint32_t col, Cell cell) {
    if (cell.type == Cell::Type::Empty || full()) return;
    if (budget_ && !budget_->take(cell.text.size())) {
      texts_out_ = true;
      return;
    }
    if (++added_ > max_cells_) return;
    if (used_.empty) {
      used_ = {false, row, row, col, col};
    } else {
      used_.first_row = std::min(used_.first_row, row);
      used_.last_row = std::max(used_.last_row, row);
      used_.first_col = std::min(used_.first_col, col);
      used_.last_col = std::max(used_.last_col, col);
    }
    uint64_t keep_end = uint64_t(used_.first_row) + max_rows_;
    if (row < keep_end) rows_[row].emplace_back(col, std::move(cell));
    // A row above the earlier top moves the window up: drop what fell out.
    while (!rows_.empty() && rows_.rbegin()->first >= keep_end) rows_.erase(std::prev(rows_.end()));
  }

  // The same `values` (ascending columns) in each of `count` rows from
  // `row`. Once a row falls past the kept rows, so do the rest: they only
  // count and widen the used range, so a row repeated a million times costs
  // what the kept rows cost, not a million rows of cells.
  void add_repeated(uint32_t row, uint64_t count, const std::vector<std::pair<uint32_t, Cell>>& values) {
    for (uint64_t k = 0; k < count && !full(); ++k) {
      uint64_t r = row + k;
      if (k > 0 && r >= uint64_t(used_.first_row) + max_rows_) {
        uint64_t rest = (count - k) * values.size();
        added_ = rest > max_cells_ - added_ ? max_cells_ + 1 : added_ + rest;
        if (!full())
          used_.last_row = std::max<uint32_t>(used_.last_row, static_cast<uint32_t>(row + count - 1));
        return;
      }
      for (const auto& [col, cell] : values) add(static_cast<uint32_t>(r), col, cell);
    }
  }

  Sheet finish(std::string name) {
    Sheet sheet;
    sheet.name = std::move(name);
    sheet.used = used_;
    for (auto& [row, cells] : rows_) {
      std::stable_sort(cells.begin(), cells.end(), [](auto& a, auto& b) { return a.first < b.first; });
      // A cell given twice keeps its last value.
      std::vector<std::pair<uint32_t, Cell>> unique;
      for (auto& c : cells) {
        if (!unique.empty() && unique.back().first == c.first)
          unique.back() = std::move(c);
        else
          unique.push_back(std::move(c));
      }
      sheet.rows.push_back({row, std::move(unique)});
    }
    return sheet;
  }

 private:
  uint32_t max_rows_;
  uint64_t max_cells_;
  TextBudget* budget_;
  bool texts_out_ = false;
  uint64_t added_ = 0;
  UsedRange used_;
  std::map<uint32_t, std::vector<std::pair<uint32_t, Cell>>> rows_;
};

WorkbookError too_many_cells() {
  return {WorkbookError::Kind::TooManyCells, "more cells than allowed"};
}

WorkbookError texts_outgrow() {
  return {WorkbookError::Kind::SheetUnreadable, "its texts outgrow its parts"};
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
                                                           pugi::xml_document& doc,
                                                           uint64_t* size = nullptr) {
  auto m = zip.read(name, kPartLimit);
  if (size) *size = m.bytes.size();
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

// The local name of an element or attribute, without its namespace prefix.
std::string_view local(const char* name) {
  std::string_view s(name);
  auto colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

pugi::xml_node child_local(pugi::xml_node node, std::string_view name) {
  for (auto c : node.children())
    if (local(c.name()) == name) return c;
  return {};
}

pugi::xml_attribute attr_local(pugi::xml_node node, std::string_view name) {
  for (auto a : node.attributes())
    if (local(a.name()) == name) return a;
  return {};
}

// "xl/worksheets/sheet1.xml" from a relationship target relative to `base`
// ("xl/") or absolute ("/xl/worksheets/sheet1.xml").
std::string resolve_target(const std::string& base, std::string target) {
  if (!target.empty() && target.front() == '/') return target.substr(1);
  std::vector<std::string> parts;
  std::string path = base + target;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::map<std::string, std::string> read_rels(const ZipArchive& zip, const std::string& rels_name,
                                             const std::string& base) {
  std::map<std::string, std::string> out;
  pugi::xml_document doc;
  auto r = load_part(zip, rels_name, doc);
  if (std::holds_alternative<WorkbookError>(r)) return out;
  for (auto rel : child_local(doc, "Relationships").children()) {
    if (local(rel.name()) != "Relationship") continue;
    out[rel.attribute("Id").value()] = resolve_target(base, rel.attribute("Target").value());
  }
  return out;
}

// The text of a shared string or inline string: its t, or the t of its runs,
// leaving out phonetic guides.
std::string rich_text(pugi::xml_node si) {
  std::string out;
  for (auto c : si.children()) {
    auto name = local(c.name());
    if (name == "t") {
      out += c.text().get();
    } else if (name == "r") {
      for (auto t : c.children())
        if (local(t.name()) == "t") out += t.text().get();
    }
  }
  return out;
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
  TextBudget budget;                     // the shared strings' bytes and each sheet part's
  std::vector<std::string> sheet_parts;  // same order as the names
  std::string shared_strings_part;
  std::vector<FormatKind> style_kinds;  // by cell style (cellXfs) index
  bool date1904 = false;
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
    if (local(f.name()) != "numFmt") continue;
    custom[f.attribute("numFmtId").as_uint()] = format_code_kind(f.attribute("formatCode").value());
  }
  for (auto xf : child_local(sheet, "cellXfs").children()) {
    if (local(xf.name()) != "xf") continue;
    uint32_t id = xf.attribute("numFmtId").as_uint();
    auto it = custom.find(id);
    kinds.push_back(it != custom.end() ? it->second : builtin_format_kind(id));
  }
  return kinds;
}

std::variant<Sheet, WorkbookError> read_xlsx_sheet(XlsxBook& book, size_t index, std::string name,
                                                   const SheetReadOptions& options) {
  std::vector<std::string> shared;
  if (!book.shared_strings_part.empty()) {
    pugi::xml_document sst;
    uint64_t sst_bytes = 0;
    auto r = load_part(*book.zip, book.shared_strings_part, sst, &sst_bytes);
    book.budget.set_shared_bytes(sst_bytes);
    if (auto* e = std::get_if<WorkbookError>(&r)) {
      if (book.zip->read(book.shared_strings_part, 0).status != ZipArchive::ReadStatus::Missing)
        return WorkbookError{WorkbookError::Kind::SheetUnreadable, e->detail};
    } else {
      for (auto si : child_local(sst, "sst").children())
        if (local(si.name()) == "si") shared.push_back(rich_text(si));
    }
  }
  pugi::xml_document doc;
  uint64_t part_bytes = 0;
  auto r = load_part(*book.zip, book.sheet_parts[index], doc, &part_bytes);
  if (auto* e = std::get_if<WorkbookError>(&r))
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, e->detail};

  book.budget.start(index, part_bytes);
  SheetBuilder builder(options, &book.budget);
  auto data = child_local(child_local(doc, "worksheet"), "sheetData");
  uint32_t next_row = 0;
  for (auto row : data.children()) {
    if (builder.full()) break;
    if (local(row.name()) != "row") continue;
    uint32_t row_index = next_row;
    if (auto ra = row.attribute("r")) {
      uint64_t r1 = ra.as_ullong();
      if (r1 >= 1 && r1 <= kMaxRow) row_index = static_cast<uint32_t>(r1 - 1);
    }
    next_row = row_index + 1;
    uint32_t next_col = 0;
    for (auto c : row.children()) {
      if (local(c.name()) != "c") continue;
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
        if (ec == std::errc() && idx < shared.size()) cell = text_cell(shared[idx]);
      } else if (type == "inlineStr") {
        cell = text_cell(rich_text(child_local(c, "is")));
      } else if (type == "str") {
        cell = text_cell(std::string(vtext));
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
  if (builder.texts_out()) return texts_outgrow();
  if (builder.full()) return too_many_cells();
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

  std::string workbook_part = "xl/workbook.xml";
  for (auto& [id, target] : read_rels(*book.zip, "_rels/.rels", "")) {
    (void)id;
    if (target.ends_with("workbook.xml")) workbook_part = target;
  }
  std::string base = workbook_part.substr(0, workbook_part.rfind('/') + 1);
  std::string rels_name = base + "_rels/" + workbook_part.substr(base.size()) + ".rels";
  auto rels = read_rels(*book.zip, rels_name, base);

  pugi::xml_document doc;
  auto r = load_part(*book.zip, workbook_part, doc);
  if (auto* e = std::get_if<WorkbookError>(&r)) return *e;
  auto workbook = child_local(doc, "workbook");
  book.date1904 = child_local(workbook, "workbookPr").attribute("date1904").as_bool(false);
  auto sheets = child_local(workbook, "sheets");
  for (auto s : sheets.children()) {
    if (local(s.name()) != "sheet") continue;
    auto rid = attr_local(s, "id");
    auto it = rels.find(rid.value());
    names.push_back(s.attribute("name").value());
    book.sheet_parts.push_back(
        it != rels.end() ? it->second : base + "worksheets/sheet" + std::to_string(names.size()) + ".xml");
  }
  // The shared strings part is named in the relationships; the usual name is
  // the fallback.
  book.shared_strings_part = base + "sharedStrings.xml";
  std::string styles_part = base + "styles.xml";
  for (auto& [id, target] : rels) {
    if (target.ends_with("sharedStrings.xml")) book.shared_strings_part = target;
    if (target.ends_with("styles.xml")) styles_part = target;
  }
  book.style_kinds = read_style_kinds(*book.zip, styles_part);
  return book;
}

// ---- OpenDocument (.ods) ----

struct OdsBook {
  std::unique_ptr<pugi::xml_document> doc;
  std::vector<pugi::xml_node> tables;
  TextBudget budget;  // content.xml's bytes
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
    if (local(p.name()) != "p") continue;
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
          auto name = local(n.name());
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
// (too many cells, texts past the budget, the last row reached).
bool collect_ods_row(pugi::xml_node n, SheetBuilder& builder, uint64_t& row, uint64_t& cells) {
  uint64_t repeat = std::max<uint64_t>(1, attr_local(n, "number-rows-repeated").as_ullong(1));
  // Read the row's cells once; repeat them only if they hold values.
  std::vector<std::pair<uint32_t, Cell>> values;
  uint64_t col = 0, values_text = 0;
  for (auto c : n.children()) {
    auto cname = local(c.name());
    if (cname != "table-cell" && cname != "covered-table-cell") continue;
    uint64_t crepeat = std::max<uint64_t>(1, attr_local(c, "number-columns-repeated").as_ullong(1));
    auto read = ods_cell(c, builder.text_left());
    // The row's values are copies of their texts before the builder takes
    // any: they are bounded by what the builder could take.
    if (read) values_text += std::min(crepeat, uint64_t{kMaxCol}) * read->text.size();
    if (!read || values_text > builder.text_left()) {
      builder.texts_outgrown();
      return false;
    }
    Cell& cell = *read;
    if (cell.type != Cell::Type::Empty) {
      for (uint64_t k = 0; k < crepeat && col + k < kMaxCol; ++k) {
        if (++cells > kMaxCells) return false;
        values.emplace_back(static_cast<uint32_t>(col + k), cell);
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
    auto name = local(n.name());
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
  OdsBook book;
  book.doc = std::make_unique<pugi::xml_document>();
  uint64_t content_bytes = 0;
  auto r = load_part(zip, "content.xml", *book.doc, &content_bytes);
  if (auto* e = std::get_if<WorkbookError>(&r)) return *e;
  book.budget.set_shared_bytes(content_bytes);
  auto spreadsheet =
      child_local(child_local(child_local(*book.doc, "document-content"), "body"), "spreadsheet");
  if (!spreadsheet) return WorkbookError{WorkbookError::Kind::NotWorkbook, "no spreadsheet body"};
  for (auto t : spreadsheet.children()) {
    if (local(t.name()) != "table") continue;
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
  if (builder.full()) return too_many_cells();
  if (!whole) return WorkbookError{WorkbookError::Kind::SheetUnreadable, "its texts outgrow its records"};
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
      o->budget.start(index);
      SheetBuilder builder(options, &o->budget);
      uint64_t row = 0, cells = 0;
      collect_ods_rows(o->tables[index], builder, row, cells);
      if (cells > kMaxCells) return WorkbookError{WorkbookError::Kind::SheetUnreadable, "too many cells"};
      if (builder.texts_out()) return texts_outgrow();
      if (builder.full()) return too_many_cells();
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
