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
#include <unordered_map>

#include "common/utf8.h"
#include "extract/file_signature.h"
#include "extract/number_format.h"
#include "extract/office_package.h"
#include "extract/office_xml.h"
#include "extract/xls_records.h"
#include "extract/xml_stream.h"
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

// The length of the longest start of `text` of at most `max` bytes that
// ends on a character's boundary.
size_t utf8_boundary(std::string_view text, uint64_t max) {
  if (text.size() <= max) return text.size();
  size_t n = static_cast<size_t>(max);
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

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
    const char* text = nullptr;  // of `text_bytes` bytes, when the text stands elsewhere
    size_t text_bytes = 0;
    uint64_t text_size() const { return text ? text_bytes : cell.text.size(); }
  };

  explicit SheetBuilder(const SheetReadOptions& options)
      : max_rows_(options.max_rows),
        max_cols_(options.max_cols),
        max_cells_(options.max_cells),
        max_text_(options.max_text),
        keep_cut_(options.keep_cut),
        take_row_(options.take_row),
        take_early_(options.take_row && options.take_early) {}

  // True once more cells than allowed were given or more text than the
  // caller keeps: the readers stop there.
  bool full() const { return added_ > max_cells_ || cut_ || unordered_; }
  bool cut() const { return cut_; }
  // Why the reader was stopped, when that ends the sheet unread.
  std::optional<WorkbookError> stop_error() const {
    if (unordered_) return WorkbookError{WorkbookError::Kind::Unordered, "a row came after a later one"};
    if (full() && !cut_) return WorkbookError{WorkbookError::Kind::TooManyCells, "more cells than allowed"};
    return std::nullopt;
  }

  // What text may still be kept; a reader that finds more than that to
  // build ends the sheet, cut.
  uint64_t text_left() const { return max_text_ - kept_text_; }
  void texts_outgrown() { cut_ = true; }

  // A text the builder keeps until it finishes, for values to name.
  std::string_view hold(std::string text) { return held_.emplace_back(std::move(text)); }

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
  void add_text(uint32_t row, uint32_t col, std::string_view text) {
    add(row, {col, Cell{Cell::Type::Text, {}, 0, false, {}}, text.data(), text.size()});
  }

  // Whether `count` more values would still be within the cell limit.
  bool room_for(uint64_t count) const { return count <= max_cells_ - std::min(max_cells_, added_); }

  void add(uint32_t row, Value value) {
    if (value.cell.type == Cell::Type::Empty || full()) return;
    if (!keeps(row, value.col)) {
      pass(row, value.col);
      return;
    }
    const uint64_t left = max_text_ - kept_text_;
    if (value.text_size() > left) {
      // A text longer than what is left is kept up to there, and the
      // sheet ends with it.
      cut_ = true;
      if (!keep_cut_ || ++added_ > max_cells_) return;
      const std::string_view whole =
          value.text ? std::string_view(value.text, value.text_bytes) : std::string_view(value.cell.text);
      std::string start(whole.substr(0, utf8_boundary(whole, left)));
      value.text = nullptr;
      value.cell.text = std::move(start);
      if (value.cell.text.empty()) return;
      if (!ready_for(row)) return;
      kept_text_ += value.cell.text.size();
      widen(row, value.col);
      rows_[row].push_back(std::move(value));
      return;
    }
    if (++added_ > max_cells_ || !ready_for(row)) return;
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
      auto unique = final_cells(values);
      if (unique.empty()) continue;
      if (take_row_)
        take_row_({row, std::move(unique)});
      else
        sheet.rows.push_back({row, std::move(unique)});
    }
    return sheet;
  }

 private:
  // The row's cells as kept: ascending, a cell given twice with its last
  // value, each text copied in. `values` is emptied.
  static std::vector<std::pair<uint32_t, Cell>> final_cells(std::vector<Value>& values) {
    std::stable_sort(values.begin(), values.end(), [](auto& a, auto& b) { return a.col < b.col; });
    std::vector<std::pair<uint32_t, Cell>> unique;
    for (auto& v : values) {
      if (v.text) v.cell.text.assign(v.text, v.text_bytes);
      if (!unique.empty() && unique.back().first == v.col)
        unique.back().second = std::move(v.cell);
      else
        unique.emplace_back(v.col, std::move(v.cell));
    }
    values = {};
    return unique;
  }

  // Whether a value of `row` may be stored. Handing rows over early, a
  // later row hands over every row held, all of them before it; a row
  // handed over already stops the reader.
  bool ready_for(uint32_t row) {
    if (!take_early_) return true;
    if (handed_ && row <= last_handed_) {
      unordered_ = true;
      return false;
    }
    if (rows_.empty() || row <= rows_.rbegin()->first) return true;
    for (auto& [held, values] : rows_) {
      auto unique = final_cells(values);
      if (!unique.empty()) take_row_({held, std::move(unique)});
      last_handed_ = held;
      handed_ = true;
    }
    rows_.clear();
    return true;
  }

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
  std::function<void(SheetRow&&)> take_row_;
  bool take_early_;
  bool cut_ = false, unordered_ = false, handed_ = false;
  uint32_t last_handed_ = 0;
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

// The most bytes a workbook's shared strings may take held whole (their
// texts and an end for each): past it only the strings a sheet names are
// kept, so a table of millions of entries costs what its sheets use.
constexpr uint64_t kSharedWhole = 32ull << 20;
// No shared-strings part within the part limit holds more entries ("<si/>"
// is five bytes).
constexpr uint64_t kMaxSharedIndex = kPartLimit / 5;

// Appends `text` to `to` while `to` stays within `cap` bytes; `longer` is
// set for what did not fit.
void append_bounded(std::string& to, std::string_view text, uint64_t cap, bool& longer) {
  if (to.size() + text.size() > cap) {
    longer = true;
    text = text.substr(0, cap > to.size() ? static_cast<size_t>(cap - to.size()) : 0);
  }
  to += text;
}

// The workbook's shared strings: all of them while they are few enough,
// else the ones the sheets read so far name.
struct SharedStrings {
  bool read = false;  // the part was looked at
  bool whole = false;
  std::string texts;           // whole: the texts one after another
  std::vector<uint32_t> ends;  // whole: where each ends in `texts`
  std::unordered_map<uint32_t, std::string> some;
  uint64_t some_cap = 0;  // the bytes each of `some` was kept to
  std::optional<WorkbookError> error;

  std::optional<std::string_view> get(uint64_t index) const {
    if (whole) {
      if (index >= ends.size()) return std::nullopt;
      const uint32_t start = index == 0 ? 0 : ends[index - 1];
      return std::string_view(texts).substr(start, ends[index] - start);
    }
    auto it = some.find(static_cast<uint32_t>(index));
    if (it == some.end()) return std::nullopt;
    return std::string_view(it->second);
  }
};

struct XlsxBook {
  std::unique_ptr<ZipArchive> zip;
  std::vector<std::string> sheet_parts;  // same order as the names
  std::string shared_strings_part;
  std::vector<FormatKind> style_kinds;  // by cell style (cellXfs) index
  bool date1904 = false;
  SharedStrings shared;  // read with the first sheet that needs them
};

// The texts of a shared-strings part as they are met: its entries (si)
// each of its t, or the t of its runs, leaving out phonetic guides. Every
// entry is handed to `take` with its index once it ends.
class SharedStringsReader : public XmlStream::Handler {
 public:
  using Take = std::function<bool(uint64_t index, std::string& text, bool longer)>;
  SharedStringsReader(uint64_t cap, Take take) : cap_(cap), take_(std::move(take)) {}

  bool start(std::string_view name, const std::vector<XmlStream::Attribute>&, size_t depth) override {
    const std::string_view local = xml_local(name);
    if (depth == 2) {
      in_entry_ = local == "si";
      text_.clear();
      longer_ = false;
    } else if (in_entry_ && depth == 3) {
      in_run_ = local == "r";
      in_text_ = local == "t";
    } else if (in_run_ && depth == 4) {
      in_text_ = local == "t";
    }
    return true;
  }
  bool end(std::string_view, size_t depth) override {
    if (depth >= 3) {
      in_text_ = false;
      if (depth == 3) in_run_ = false;
      return true;
    }
    if (depth == 2 && in_entry_) {
      in_entry_ = false;
      text_ = decode_xstring(text_);
      if (!is_valid_utf8(text_)) text_ = utf8_lossy(text_);
      return take_(index_++, text_, longer_);
    }
    return true;
  }
  bool text(std::string_view text, size_t depth) override {
    if (in_text_ && depth >= 3) append_bounded(text_, text, cap_, longer_);
    return true;
  }

 private:
  uint64_t cap_;
  Take take_;
  uint64_t index_ = 0;
  std::string text_;
  bool in_entry_ = false, in_run_ = false, in_text_ = false, longer_ = false;
};

// One cell of a worksheet as its markup gave it.
struct XlsxCell {
  uint32_t row = 0, col = 0;
  std::string type;  // t
  uint32_t style = 0;
  bool has_value = false;   // a v
  std::string value;        // of v
  std::string inline_text;  // of is
  bool longer = false;      // v or is held more than was kept of it
};

// The cells of a worksheet's rows (or a macro sheet's: their cells are
// written alike) as they are met, each handed to `cell` once it ends; of a
// cell's texts at most `cap` bytes are kept. A row is never held: only the
// cell being read.
class XlsxCells : public XmlStream::Handler {
 public:
  explicit XlsxCells(uint64_t cap) : cap_(cap) {}
  virtual bool cell(XlsxCell& cell) = 0;

  bool start(std::string_view name, const std::vector<XmlStream::Attribute>& attributes,
             size_t depth) override {
    const std::string_view local = xml_local(name);
    if (depth == 2) {
      in_data_ = local == "sheetData";
    } else if (!in_data_) {
    } else if (depth == 3) {
      in_row_ = local == "row";
      if (!in_row_) return true;
      uint32_t row = next_row_;
      uint64_t r1 = 0;
      const std::string_view r = xml_attribute(attributes, "r");
      auto [end, ec] = std::from_chars(r.data(), r.data() + r.size(), r1);
      if (ec == std::errc() && r1 >= 1 && r1 <= kMaxRow) row = static_cast<uint32_t>(r1 - 1);
      row_ = row;
      next_row_ = row + 1;
      next_col_ = 0;
    } else if (in_row_ && depth == 4) {
      in_cell_ = local == "c";
      if (!in_cell_) return true;
      cell_.row = row_;
      cell_.col = next_col_;
      uint32_t pr, pc;
      if (parse_ref(xml_attribute(attributes, "r"), pr, pc)) cell_.row = pr, cell_.col = pc;
      next_col_ = cell_.col + 1;
      cell_.type = xml_attribute(attributes, "t");
      const std::string_view s = xml_attribute(attributes, "s");
      cell_.style = 0;
      std::from_chars(s.data(), s.data() + s.size(), cell_.style);
      cell_.has_value = cell_.longer = false;
      cell_.value.clear();
      cell_.inline_text.clear();
    } else if (in_cell_ && depth == 5) {
      in_value_ = local == "v";
      in_inline_ = local == "is";
      if (in_value_) cell_.has_value = true;
    } else if (in_inline_ && depth == 6) {
      in_run_ = local == "r";
      in_text_ = local == "t";
    } else if (in_run_ && depth == 7) {
      in_text_ = local == "t";
    }
    return true;
  }
  bool end(std::string_view, size_t depth) override {
    switch (depth) {
      case 2:
        in_data_ = false;
        break;
      case 3:
        in_row_ = false;
        break;
      case 4:
        if (!in_cell_) break;
        in_cell_ = false;
        return cell(cell_);
      case 5:
        in_value_ = in_inline_ = false;
        break;
      case 6:
        in_run_ = in_text_ = false;
        break;
      default:
        in_text_ = false;
    }
    return true;
  }
  bool text(std::string_view text, size_t depth) override {
    if (in_value_ && depth == 5) append_bounded(cell_.value, text, cap_, cell_.longer);
    if (in_text_ && depth >= 6) append_bounded(cell_.inline_text, text, cap_, cell_.longer);
    return true;
  }

 protected:
  uint64_t cap_;

 private:
  XlsxCell cell_;
  uint32_t row_ = 0, next_row_ = 0, next_col_ = 0;
  bool in_data_ = false, in_row_ = false, in_cell_ = false, in_value_ = false, in_inline_ = false,
       in_run_ = false, in_text_ = false;
};

// How a streamed part ended: nullopt when whole (or read as far as was
// needed); else the sheet's error.
std::optional<WorkbookError> part_error(const std::string& part, const StreamedPart& read) {
  if (read.status == ZipArchive::ReadStatus::Missing)
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, part + " is missing"};
  if (read.status != ZipArchive::ReadStatus::Ok)
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, part + " cannot be read"};
  if (read.cut) return WorkbookError{WorkbookError::Kind::TooLarge, part + " is past the part limit"};
  if (read.end != XmlStream::End::Whole)
    return WorkbookError{WorkbookError::Kind::SheetUnreadable, part + ": malformed markup"};
  return std::nullopt;
}

// The shared strings a sheet reads: held whole when they are few, else the
// ones it names (found by a first pass over the sheet's cells) added to
// those kept for the sheets before, each to at most `cap` bytes.
std::optional<WorkbookError> load_shared_strings(XlsxBook& book, const std::string& sheet_part,
                                                 uint64_t cap) {
  SharedStrings& shared = book.shared;
  const std::string& part = book.shared_strings_part;
  if (!shared.read) {
    shared.read = true;
    if (part.empty() || book.zip->read(part, 0).status == ZipArchive::ReadStatus::Missing) {
      shared.whole = true;
      return std::nullopt;
    }
    shared.whole = true;
    bool over = false;
    SharedStringsReader reader(kSharedWhole, [&](uint64_t, std::string& text, bool) {
      if (shared.texts.size() + text.size() + 4 * (shared.ends.size() + 1) > kSharedWhole) {
        over = true;
        return false;
      }
      shared.texts += text;
      shared.ends.push_back(static_cast<uint32_t>(shared.texts.size()));
      return true;
    });
    const auto read = stream_part(*book.zip, part, kPartLimit, reader);
    if (!over) {
      shared.error = part_error(part, read);
      return shared.error;
    }
    shared.whole = false;
    shared.texts = {};
    shared.ends = {};
  }
  if (shared.error) return shared.error;
  if (shared.whole) return std::nullopt;
  if (cap > shared.some_cap) {
    shared.some.clear();
    shared.some_cap = cap;
  }
  // The indices the sheet names that are not kept yet.
  struct Names : XlsxCells {
    Names(const SharedStrings& shared) : XlsxCells(32), shared(shared) {}
    bool cell(XlsxCell& c) override {
      if (c.type != "s") return true;
      uint64_t index = 0;
      auto [end, ec] = std::from_chars(c.value.data(), c.value.data() + c.value.size(), index);
      if (ec != std::errc() || index >= kMaxSharedIndex || shared.some.count(static_cast<uint32_t>(index)))
        return true;
      if (wanted.size() <= index) wanted.resize(std::max<uint64_t>(index + 1, wanted.size() * 2));
      wanted[index] = true;
      ++count;
      return true;
    }
    const SharedStrings& shared;
    std::vector<bool> wanted;
    uint64_t count = 0;
  } names(shared);
  if (auto error = part_error(sheet_part, stream_part(*book.zip, sheet_part, kPartLimit, names)))
    return error;
  if (names.count == 0) return std::nullopt;
  SharedStringsReader reader(cap, [&](uint64_t index, std::string& text, bool) {
    if (index >= names.wanted.size()) return false;
    if (names.wanted[index] && !text.empty())
      shared.some.emplace(static_cast<uint32_t>(index), std::move(text));
    return true;
  });
  shared.error = part_error(part, stream_part(*book.zip, part, kPartLimit, reader));
  return shared.error;
}

// The cells of a sheet into its builder, as they are met.
class XlsxSheetReader : public XlsxCells {
 public:
  XlsxSheetReader(const XlsxBook& book, SheetBuilder& builder)
      : XlsxCells(builder.text_left() + 8), book_(book), builder_(builder) {}
  // Only counts the cells with a value, up to one past `limit`.
  XlsxSheetReader(const XlsxBook& book, SheetBuilder& builder, uint64_t limit)
      : XlsxCells(16), book_(book), builder_(builder), counting_(true), limit_(limit) {}
  uint64_t counted = 0;

  bool cell(XlsxCell& c) override {
    if (counting_) {
      if (!has_value(c)) return true;
      return ++counted <= limit_;
    }
    if (builder_.full()) return false;
    // A cell outside the kept rows and columns only counts and widens the
    // used range: its value is never built.
    if (!builder_.keeps(c.row, c.col)) {
      if (has_value(c)) builder_.pass(c.row, c.col);
      return !builder_.full();
    }
    const std::string_view type = c.type;
    const std::string_view v = c.value;
    Cell cell;
    if (type == "s") {
      uint64_t index = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), index);
      if (ec != std::errc()) return true;
      auto text = book_.shared.get(index);
      if (!text || text->empty()) return true;
      // Counted here, copied only into the cells of a sheet kept.
      builder_.add_text(c.row, c.col, *text);
      return !builder_.full();
    } else if (type == "inlineStr") {
      cell = text_cell(decode_xstring(c.inline_text));
    } else if (type == "str") {
      cell = text_cell(decode_xstring(v));
    } else if (type == "b") {
      if (c.has_value) cell = {Cell::Type::Boolean, {}, 0, v == "1" || v == "true", {}};
    } else if (type == "e") {
      if (c.has_value) cell = {Cell::Type::Error, std::string(v), 0, false, {}};
    } else if (type == "d") {
      if (c.has_value) cell = {Cell::Type::IsoText, std::string(v), 0, false, {}};
    } else if (c.has_value) {
      cell = number_cell(v);
      // A number is a date by its style's number format (style 0 when the
      // cell names none).
      if (cell.type == Cell::Type::Number && (type.empty() || type == "n") && std::isfinite(cell.number)) {
        if (c.style < book_.style_kinds.size() && book_.style_kinds[c.style] == FormatKind::Date)
          cell.date_serial = cell.number + (book_.date1904 ? kDays1904 : 0);
      }
    }
    if (cell.type == Cell::Type::Text && cell.text.empty()) return true;
    if (!is_valid_utf8(cell.text)) cell.text = utf8_lossy(cell.text);
    builder_.add(c.row, c.col, std::move(cell));
    return !builder_.full();
  }

 private:
  // Whether the cell would give the builder a value.
  bool has_value(const XlsxCell& c) const {
    if (c.type == "s") {
      uint64_t index = 0;
      auto [end, ec] = std::from_chars(c.value.data(), c.value.data() + c.value.size(), index);
      if (ec != std::errc()) return false;
      auto text = book_.shared.get(index);
      return text && !text->empty();
    }
    if (c.type == "inlineStr") return !c.inline_text.empty();
    if (c.type == "str") return !c.value.empty();
    return c.has_value;
  }

  const XlsxBook& book_;
  SheetBuilder& builder_;
  bool counting_ = false;
  uint64_t limit_ = 0;
};

// The fewest bytes a cell with a value takes in a sheet part
// ("<c><v>1</v></c>").
constexpr uint64_t kMinCellBytes = 15;

std::variant<Sheet, WorkbookError> read_xlsx_sheet(XlsxBook& book, size_t index, std::string name,
                                                   const SheetReadOptions& options) {
  const std::string& part = book.sheet_parts[index];
  // A part its archive says is past the limit is refused before it is read.
  const auto size = book.zip->declared_size(part);
  if (size && *size > kPartLimit)
    return WorkbookError{WorkbookError::Kind::TooLarge, part + " is past the part limit"};
  if (auto error = load_shared_strings(book, part, options.max_text + 8)) return *error;
  SheetBuilder builder(options);
  // A part that may hold more cells than the caller takes is counted
  // first, keeping nothing: a sheet of millions of cells is refused at the
  // cost of reading it, not of holding the cells allowed.
  if (options.max_cells < kMaxRow * uint64_t(kMaxCol) &&
      (!size || *size / kMinCellBytes > options.max_cells)) {
    XlsxSheetReader counter(book, builder, options.max_cells);
    const auto counted = stream_part(*book.zip, part, kPartLimit, counter);
    if (counter.counted > options.max_cells) return too_many_cells();
    if (auto error = part_error(part, counted)) return *error;
  }
  XlsxSheetReader reader(book, builder);
  const auto read = stream_part(*book.zip, part, kPartLimit, reader);
  // A sheet ended by its builder was read as far as it is kept.
  if (!builder.full())
    if (auto error = part_error(part, read)) return *error;
  if (auto error = builder.stop_error()) return *error;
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
  std::unique_ptr<ZipArchive> zip;
};

// The tables of an OpenDocument spreadsheet's content part as they are met:
// office:document-content, office:body, office:spreadsheet, table:table.
// A reader of one table is told of its rows' cells; one of the names only,
// of each table's name.
class OdsContent : public XmlStream::Handler {
 public:
  bool start(std::string_view name, const std::vector<XmlStream::Attribute>& attributes,
             size_t depth) override {
    const std::string_view local = xml_local(name);
    if (depth == 3) {
      in_spreadsheet_ = local == "spreadsheet";
      if (in_spreadsheet_) found_ = true;
      return true;
    }
    if (depth == 4) {
      in_table_ = in_spreadsheet_ && local == "table";
      if (!in_table_) return true;
      return table(xml_attribute(attributes, "name"), tables_++);
    }
    if (depth > 4 && in_table_) return inside(local, attributes, depth);
    return true;
  }
  bool end(std::string_view name, size_t depth) override {
    if (depth == 3) {
      if (in_spreadsheet_) return spreadsheet_end();
      in_spreadsheet_ = false;
    } else if (depth == 4 && in_table_) {
      in_table_ = false;
      return table_end();
    } else if (depth > 4 && in_table_) {
      return leave(xml_local(name), depth);
    }
    return true;
  }
  bool text(std::string_view text, size_t depth) override {
    return depth > 4 && in_table_ ? inside_text(text, depth) : true;
  }
  bool found() const { return found_; }

 protected:
  virtual bool table(std::string_view name, size_t index) = 0;
  virtual bool table_end() { return true; }
  virtual bool spreadsheet_end() { return false; }
  virtual bool inside(std::string_view, const std::vector<XmlStream::Attribute>&, size_t) { return true; }
  virtual bool leave(std::string_view, size_t) { return true; }
  virtual bool inside_text(std::string_view, size_t) { return true; }

 private:
  size_t tables_ = 0;
  bool in_spreadsheet_ = false, in_table_ = false, found_ = false;
};

// The cells of one table into its builder, as they are met: a row of
// cells is never held, only a row that repeats (its cells are its own
// once, then copied for each row it repeats to, as far as they are kept).
class OdsSheetReader : public OdsContent {
 public:
  OdsSheetReader(size_t index, SheetBuilder& builder) : index_(index), builder_(builder) {}
  uint64_t cells = 0;  // kept, against kMaxCells

 protected:
  bool table(std::string_view, size_t index) override {
    reading_ = index == index_;
    return true;
  }
  bool table_end() override { return !reading_; }

  bool inside(std::string_view local, const std::vector<XmlStream::Attribute>& attributes,
              size_t depth) override {
    if (!reading_) return true;
    if (cell_depth_ != 0) {
      // Inside a cell: its paragraphs, and in them spaces as
      // <text:s text:c="N"/>, tabs and line breaks.
      if (depth == cell_depth_ + 1 && local == "p") {
        if (paragraph_seen_) append("\n");
        paragraph_seen_ = true;
        paragraph_depth_ = depth;
      } else if (paragraph_depth_ != 0 && depth > paragraph_depth_) {
        if (local == "s") {
          uint64_t count = 1;
          const std::string_view c = xml_attribute(attributes, "c");
          std::from_chars(c.data(), c.data() + c.size(), count);
          count = std::clamp<uint64_t>(count, 1, 1000);
          for (uint64_t k = 0; k < count && !longer_; ++k) append(" ");
        } else if (local == "tab") {
          append("\t");
        } else if (local == "line-break") {
          append("\n");
        }
      }
      return true;
    }
    if (local == "table-row") {
      uint64_t repeat = 1;
      const std::string_view r = xml_attribute(attributes, "number-rows-repeated");
      std::from_chars(r.data(), r.data() + r.size(), repeat);
      repeat_ = std::max<uint64_t>(1, repeat);
      col_ = 0;
      values_.clear();
      values_text_ = 0;
      row_cut_ = false;
      in_row_ = true;
      row_depth_ = depth;
      return true;
    }
    if (in_row_ && (local == "table-cell" || local == "covered-table-cell")) {
      cell_depth_ = depth;
      uint64_t repeat = 1;
      const std::string_view r = xml_attribute(attributes, "number-columns-repeated");
      std::from_chars(r.data(), r.data() + r.size(), repeat);
      cell_repeat_ = std::max<uint64_t>(1, repeat);
      const std::string_view type = xml_attribute(attributes, "value-type");
      cell_ = Cell{};
      if (type.empty()) {
        // A cell without a type holds no value (what looks like text in it
        // is an annotation or nothing).
      } else if (type == "float" || type == "percentage" || type == "currency") {
        bool found = false;
        const std::string_view v = xml_attribute(attributes, "value", &found);
        if (found) cell_ = number_cell(v);
      } else if (type == "boolean") {
        const std::string_view b = xml_attribute(attributes, "boolean-value");
        cell_ = Cell{Cell::Type::Boolean, {}, 0, b == "true" || b == "1", {}};
      } else if (type == "date") {
        // Dates and times stay the ISO text OpenDocument stores: conversion
        // shows them as text, and extraction as they are.
        cell_ = Cell{Cell::Type::IsoText, std::string(xml_attribute(attributes, "date-value")), 0, false, {}};
      } else if (type == "time") {
        cell_ = Cell{Cell::Type::IsoText, std::string(xml_attribute(attributes, "time-value")), 0, false, {}};
      }
      // string (and anything unknown, or a number without its value): the
      // text of its paragraphs, one per line.
      reads_text_ = !type.empty() && cell_.type == Cell::Type::Empty;
      text_.clear();
      paragraph_seen_ = longer_ = false;
      paragraph_depth_ = 0;
      const uint64_t left = builder_.text_left();
      cap_ = (left > values_text_ ? left - values_text_ : 0) + 1;
    }
    return true;
  }

  bool inside_text(std::string_view text, size_t depth) override {
    if (reading_ && cell_depth_ != 0 && paragraph_depth_ != 0 && depth >= paragraph_depth_) append(text);
    return true;
  }

  bool leave(std::string_view, size_t depth) override {
    if (!reading_) return true;
    if (cell_depth_ != 0) {
      if (depth == paragraph_depth_) paragraph_depth_ = 0;
      if (depth != cell_depth_) return true;
      cell_depth_ = 0;
      if (reads_text_ && !text_.empty()) {
        if (!is_valid_utf8(text_)) text_ = utf8_lossy(text_);
        cell_ = text_cell(std::move(text_));
      }
      if (longer_) row_cut_ = true;
      const bool go_on = take_cell();
      col_ += cell_repeat_;
      return go_on;
    }
    if (!in_row_ || depth != row_depth_) return true;
    return end_row();
  }

 private:
  void append(std::string_view text) {
    if (!reads_text_) return;
    append_bounded(text_, text, cap_, longer_);
  }

  bool take_cell() {
    Cell& cell = cell_;
    if (cell.type == Cell::Type::Empty) return true;
    // The columns the builder keeps are copies of the cell; the others
    // only widen the used range, however many the cell repeats to.
    const uint64_t end = std::min<uint64_t>(col_ + cell_repeat_, kMaxCol);
    if (col_ >= end) return true;
    uint64_t kept = builder_.kept_of(static_cast<uint32_t>(row_), static_cast<uint32_t>(col_), end - col_);
    if (col_ + kept < end) {
      // Passed in every row the row repeats to.
      const uint64_t rows = std::min<uint64_t>(repeat_, kMaxRow - row_);
      builder_.pass(static_cast<uint32_t>(row_ + rows - 1), static_cast<uint32_t>(end - 1),
                    (end - col_ - kept) * rows);
    }
    // The row's values name the cell's one text, which the builder counts
    // for each and copies only into the cells of a sheet kept. They are as
    // many as the builder could take, and one more, at which it stops.
    const uint64_t size = cell.text.size();
    const uint64_t left = builder_.text_left(), room = left > values_text_ ? left - values_text_ : 0;
    if (size > 0 && room / size < kept) kept = room / size + 1;
    values_text_ += kept * size;
    if (cells + kept > kMaxCells) {
      cells = kMaxCells + 1;
      return false;
    }
    cells += kept;
    std::string_view text;
    if (kept > 0 && size > 0) text = builder_.hold(std::move(cell.text));
    const char* data = size > 0 ? text.data() : nullptr;
    if (repeat_ == 1) {
      // A row that does not repeat goes to the builder cell by cell.
      for (uint64_t k = 0; k < kept && !builder_.full(); ++k)
        builder_.add(static_cast<uint32_t>(row_), {static_cast<uint32_t>(col_ + k), cell, data, text.size()});
      values_text_ = 0;
      return !builder_.full();
    }
    if (!builder_.room_for(values_.size() + kept)) {
      builder_.pass(static_cast<uint32_t>(row_), static_cast<uint32_t>(col_), values_.size() + kept);
      return false;
    }
    for (uint64_t k = 0; k < kept; ++k)
      values_.push_back({static_cast<uint32_t>(col_ + k), cell, data, text.size()});
    return !builder_.full();
  }

  bool end_row() {
    in_row_ = false;
    if (!values_.empty()) {
      const uint64_t count = std::min<uint64_t>(repeat_, kMaxRow - row_);
      cells += (count - 1) * values_.size();
      if (cells > kMaxCells) return false;
      builder_.add_repeated(static_cast<uint32_t>(row_), count, values_);
      values_.clear();
    }
    if (row_cut_) builder_.texts_outgrown();
    row_ += repeat_;
    return row_ < kMaxRow && !builder_.full();
  }

  size_t index_;
  SheetBuilder& builder_;
  bool reading_ = false, in_row_ = false, reads_text_ = false, paragraph_seen_ = false, longer_ = false,
       row_cut_ = false;
  uint64_t row_ = 0, col_ = 0, repeat_ = 1, cell_repeat_ = 1, values_text_ = 0, cap_ = 0;
  size_t cell_depth_ = 0, paragraph_depth_ = 0, row_depth_ = 0;
  std::string text_;
  Cell cell_;
  std::vector<SheetBuilder::Value> values_;
};

std::variant<OdsBook, WorkbookError> open_ods(const platform::OpenedFile& file,
                                              std::vector<std::string>& names) {
  auto opened = ZipArchive::open(file);
  if (auto* f = std::get_if<ZipArchive::Failure>(&opened))
    return WorkbookError{WorkbookError::Kind::NotWorkbook,
                         f->io_text.empty() ? "not a ZIP archive" : f->io_text};
  OdsBook book;
  book.zip = std::make_unique<ZipArchive>(std::move(std::get<ZipArchive>(opened)));
  if (book.zip->entry_count() > kMaxEntries)
    return WorkbookError{WorkbookError::Kind::NotWorkbook, "too many entries"};
  if (odf_part_encrypted(*book.zip, "content.xml"))
    return WorkbookError{WorkbookError::Kind::Encrypted, "its content is encrypted"};
  // The tables' names, from one pass over the content that keeps nothing
  // else; each table is read again when it is asked for.
  struct Names : OdsContent {
    std::vector<std::string>& names;
    explicit Names(std::vector<std::string>& names) : names(names) {}
    bool table(std::string_view name, size_t) override {
      names.emplace_back(name);
      return names.size() <= kMaxEntries * 1000;
    }
  } reader(names);
  const auto read = stream_part(*book.zip, "content.xml", kPartLimit, reader);
  if (read.status == ZipArchive::ReadStatus::Missing)
    return WorkbookError{WorkbookError::Kind::NotWorkbook, "content.xml is missing"};
  if (read.status != ZipArchive::ReadStatus::Ok || read.cut)
    return WorkbookError{WorkbookError::Kind::NotWorkbook, "content.xml cannot be read"};
  if (read.end == XmlStream::End::Broken && !reader.found())
    return WorkbookError{WorkbookError::Kind::NotWorkbook, "content.xml: malformed markup"};
  if (!reader.found()) return WorkbookError{WorkbookError::Kind::NotWorkbook, "no spreadsheet body"};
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
  if (auto error = builder.stop_error()) return *error;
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
      OdsSheetReader reader(index, builder);
      const auto read = stream_part(*o->zip, "content.xml", kPartLimit, reader);
      if (reader.cells > kMaxCells)
        return WorkbookError{WorkbookError::Kind::SheetUnreadable, "too many cells"};
      if (!builder.full())
        if (auto error = part_error("content.xml", read)) return *error;
      if (auto error = builder.stop_error()) return *error;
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
