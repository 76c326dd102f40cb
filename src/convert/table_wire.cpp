// The byte form of sheets between a reader process and the main process:
// little-endian lengths, one tag byte per cell. Small, and checked on every
// read so that a reader gone wrong cannot make the main process read past
// its buffer or allocate without bound.
#include <algorithm>
#include <cstring>

#include "common/utf8.h"
#include "convert/table.h"

namespace tarnel::convert {

namespace {

enum Tag : uint8_t { EMPTY = 0, NUMBER = 1, TEXT = 2, BOOL = 3, DATE = 4 };

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}
void put_f64(std::string& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) out += char(bits >> (8 * i));
}
void put_text(std::string& out, std::string_view t) {
  put_u32(out, uint32_t(t.size()));
  out += t;
}

struct Reader {
  std::string_view in;
  size_t pos = 0;
  bool ok = true;

  bool need(size_t n) {
    if (!ok || in.size() - pos < n) ok = false;
    return ok;
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in[pos + i])) << (8 * i);
    pos += 4;
    return v;
  }
  uint8_t u8() {
    if (!need(1)) return 0;
    return uint8_t(in[pos++]);
  }
  double f64() {
    if (!need(8)) return 0;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(uint8_t(in[pos + i])) << (8 * i);
    pos += 8;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  // Past one cell, its length checked and nothing kept.
  void skip_cell() {
    switch (u8()) {
      case EMPTY:
        return;
      case NUMBER:
        if (need(8)) pos += 8;
        return;
      case TEXT: {
        const uint32_t n = u32();
        if (need(n)) pos += n;
        return;
      }
      case BOOL:
        if (need(1)) pos += 1;
        return;
      case DATE:
        if (need(9)) pos += 9;
        return;
      default:
        ok = false;
    }
  }
  // A text of the table, taken from what `text_left` still allows.
  std::string text(uint64_t& text_left) {
    const uint32_t n = u32();
    if (ok && n > text_left) ok = false;
    if (!need(n)) return {};
    text_left -= n;
    std::string t(in.substr(pos, n));
    pos += n;
    // A reader's texts are UTF-8; whatever came otherwise is shown, never
    // written on as bytes no program can read.
    if (!is_valid_utf8(t)) t = utf8_lossy(t);
    return t;
  }
};

}  // namespace

TableAnswer::TableAnswer(size_t sheet_count, size_t max_bytes) : max_bytes_(max_bytes) {
  put_u32(out_, uint32_t(sheet_count));
}

void TableAnswer::end_sheet() {
  if (rows_at_ == 0) return;
  for (int i = 0; i < 4; ++i) out_[rows_at_ + i] = char(rows_ >> (8 * i));
  rows_at_ = 0;
}

void TableAnswer::begin_sheet(std::string_view name) {
  end_sheet();
  put_text(out_, name);
  rows_at_ = out_.size();
  rows_ = 0;
  put_u32(out_, 0);
}

bool TableAnswer::add_row(TableRow row) {
  if (too_large_) return false;
  ++rows_;
  put_u32(out_, uint32_t(row.size()));
  for (const auto& cell : row) {
    if (const auto* x = std::get_if<double>(&cell.value)) {
      out_ += char(NUMBER);
      put_f64(out_, *x);
    } else if (const auto* t = std::get_if<std::string>(&cell.value)) {
      out_ += char(TEXT);
      put_text(out_, *t);
    } else if (const auto* b = std::get_if<bool>(&cell.value)) {
      out_ += char(BOOL);
      out_ += char(*b ? 1 : 0);
    } else if (const auto* d = std::get_if<TableCell::DateTime>(&cell.value)) {
      out_ += char(DATE);
      put_f64(out_, d->serial);
      out_ += char(d->has_time ? 1 : 0);
    } else {
      out_ += char(EMPTY);
    }
  }
  too_large_ = out_.size() > max_bytes_;
  return !too_large_;
}

void TableAnswer::restart_sheet() {
  if (rows_at_ == 0) return;
  out_.resize(rows_at_ + 4);
  rows_ = 0;
  too_large_ = out_.size() > max_bytes_;
}

std::string TableAnswer::take() && {
  end_sheet();
  return std::move(out_);
}

std::string encode_table(const std::vector<TableSheet>& sheets) {
  TableAnswer answer(sheets.size());
  for (const auto& sheet : sheets) {
    answer.begin_sheet(sheet.name);
    for (const auto& row : sheet.rows) answer.add_row(row);
  }
  return std::move(answer).take();
}

std::optional<std::vector<TableSheet>> decode_table(std::string_view bytes, uint64_t max_text) {
  Reader r{bytes};
  std::vector<TableSheet> sheets;
  const uint32_t sheet_count = r.u32();
  // What the caller keeps is counted in places: a cell, and a row or a
  // sheet however empty, each holds at least one, over all the sheets
  // together. An answer of empty rows or empty sheets costs this process
  // far more than its bytes (a row's list, a sheet's name and rows), so
  // they count as cells do. Leading cells that keep a table's place count
  // too: a reader sends no more than it may read, plus that padding.
  constexpr size_t kMostPlaces = 4 * MAX_TABLE_CELLS;
  // A place is what a cell costs here; a sheet counts the places its own
  // memory would fill and a row, whose end costs less than a cell, one, so
  // the places bound what the answer costs whatever it is made of.
  constexpr size_t kSheetPlaces = (sizeof(TableSheet) + sizeof(TableCell) - 1) / sizeof(TableCell);
  constexpr size_t kRowPlaces = 1;
  size_t places = 0;
  auto take_places = [&](size_t n) {
    if (n > kMostPlaces - places) r.ok = false;
    if (r.ok) places += n;
    return r.ok;
  };
  uint64_t text_left = max_text;
  // Sheets take at least 8 bytes each: the list is made once, never grown
  // past what the places allow.
  if (!r.need(size_t(sheet_count) * 8)) return std::nullopt;
  sheets.reserve(std::min<size_t>(sheet_count, kMostPlaces / kSheetPlaces));
  for (uint32_t s = 0; s < sheet_count && r.ok; ++s) {
    if (!take_places(kSheetPlaces)) break;
    TableSheet sheet;
    sheet.name = r.text(text_left);
    // Rows take at least 4 bytes each, and the places left bound them
    // too, so no reservation is larger than what may be kept.
    const uint32_t rows = r.u32();
    if (!r.need(size_t(rows) * 4)) break;
    // The sheet's cells are counted first, their lengths alone, so that
    // its one list of cells is made once at its size.
    const size_t rows_at = r.pos;
    size_t cells = 0;
    for (uint32_t i = 0; i < rows && r.ok; ++i) {
      const uint32_t n = r.u32();
      if (!r.need(n) || !take_places(std::max<size_t>(n, kRowPlaces))) break;
      cells += n;
      for (uint32_t c = 0; c < n && r.ok; ++c) r.skip_cell();
    }
    if (!r.ok) break;
    r.pos = rows_at;
    sheet.rows.reserve(rows, cells);
    for (uint32_t i = 0; i < rows && r.ok; ++i) {
      const uint32_t n = r.u32();
      auto row = sheet.rows.add_row(n);
      for (uint32_t c = 0; c < n && r.ok; ++c) {
        switch (r.u8()) {
          case EMPTY:
            break;
          case NUMBER:
            row[c] = TableCell::number(r.f64());
            break;
          case TEXT:
            row[c] = TableCell::text(r.text(text_left));
            break;
          case BOOL:
            row[c] = TableCell::boolean(r.u8() != 0);
            break;
          case DATE: {
            const double serial = r.f64();
            row[c] = TableCell::date_time(serial, r.u8() != 0);
            break;
          }
          default:
            r.ok = false;
        }
      }
    }
    sheets.push_back(std::move(sheet));
  }
  if (!r.ok || r.pos != bytes.size()) return std::nullopt;
  return sheets;
}

}  // namespace tarnel::convert
