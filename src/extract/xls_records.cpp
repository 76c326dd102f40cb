// The compound file's sectors and the BIFF records of a legacy workbook, read
// only as far as the cells freexl gets wrong need them.
#include "extract/xls_records.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>

#include "extract/text_decode.h"

namespace tarnel::extract {

namespace {

// The first bytes of a compound file.
constexpr std::string_view kSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;

// BIFF record identifiers.
constexpr uint16_t kBof = 0x0809, kDimensions = 0x0200, kDimensions2 = 0x0000, kEof = 0x000A,
                   kFilePass = 0x002F, kDateMode = 0x0022, kBoundSheet = 0x0085, kXf = 0x00E0,
                   kFormat = 0x041E, kBoolErr = 0x0205, kFormula = 0x0006, kString = 0x0207,
                   kContinue = 0x003C;

uint16_t u16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

uint32_t u32(std::string_view s, size_t at) {
  return u16(s, at) | static_cast<uint32_t>(u16(s, at + 2)) << 16;
}

double f64(std::string_view s, size_t at) {
  uint64_t bits = u32(s, at) | static_cast<uint64_t>(u32(s, at + 4)) << 32;
  return std::bit_cast<double>(bits);
}

// The compound file's sectors and its sector allocation table.
class Compound {
 public:
  static std::optional<Compound> open(std::string_view file) {
    if (file.size() < 512 || !file.starts_with(kSignature)) return std::nullopt;
    Compound c;
    c.file_ = file;
    c.shift_ = u16(file, 0x1E);
    c.mini_shift_ = u16(file, 0x20);
    if ((c.shift_ != 9 && c.shift_ != 12) || c.mini_shift_ != 6) return std::nullopt;
    c.v3_ = u16(file, 0x1A) == 3;
    const size_t per_sector = (size_t{1} << c.shift_) / 4;
    const size_t sectors = file.size() >> c.shift_;
    // Every sector holds one part of the table or of its list, once. A
    // sector named twice repeats a part of the table, so the table grows
    // past what the file holds (a list sector that names itself as the next
    // one repeats all it lists); no sound file does that.
    std::vector<bool> taken(sectors);
    auto take = [&](uint32_t sid) -> std::optional<std::string_view> {
      auto sector = c.sector(sid);
      if (!sector || taken[sid]) return std::nullopt;
      taken[sid] = true;
      return sector;
    };
    // The sectors of the allocation table: 109 listed in the header, the
    // rest in a chain of list sectors.
    std::vector<uint32_t> fat_sectors;
    const uint32_t fat_count = u32(file, 0x2C);
    if (fat_count > sectors) return std::nullopt;
    for (size_t i = 0; i < 109 && fat_sectors.size() < fat_count; ++i)
      fat_sectors.push_back(u32(file, 0x4C + 4 * i));
    uint32_t list = u32(file, 0x44);
    while (fat_sectors.size() < fat_count) {
      auto sector = take(list);
      if (!sector) return std::nullopt;
      for (size_t i = 0; i + 1 < per_sector && fat_sectors.size() < fat_count; ++i)
        fat_sectors.push_back(u32(*sector, 4 * i));
      list = u32(*sector, 4 * (per_sector - 1));
    }
    for (uint32_t sid : fat_sectors) {
      auto sector = take(sid);
      if (!sector) return std::nullopt;
      for (size_t i = 0; i < per_sector; ++i) c.fat_.push_back(u32(*sector, 4 * i));
    }
    return c;
  }

  // The bytes of the stream named `name` (ASCII, any case) at the top of
  // the file's folders, or nullopt when there is none or it is damaged;
  // `partial`: the stream as far as its chains (the directory's, the mini
  // stream's and its own) go before they leave the table or the file.
  std::optional<std::string> stream(std::string_view name, bool partial = false) const {
    auto dir = chain(fat_, u32(file_, 0x30), shift_, file_, file_.size(), true, partial);
    if (!dir) return std::nullopt;
    std::optional<std::string> mini_stream;
    for (size_t at = 0; at + 128 <= dir->size(); at += 128) {
      std::string_view entry = std::string_view(*dir).substr(at, 128);
      const uint8_t type = static_cast<uint8_t>(entry[0x42]);
      const uint32_t start = u32(entry, 0x74);
      const uint64_t size = v3_ ? u32(entry, 0x78) : u32(entry, 0x78) | uint64_t(u32(entry, 0x7C)) << 32;
      if (type == 5 && at == 0) {
        // The mini stream lies in the file's sectors: a larger size is
        // damage, and no mini stream is read.
        if (size > file_.size()) continue;
        mini_stream = chain(fat_, start, shift_, file_, size, true, partial);
        if (mini_stream && mini_stream->size() > size) mini_stream->resize(size);
        continue;
      }
      if (type != 2 || !named(entry, name) || (!partial && size > file_.size())) continue;
      std::optional<std::string> bytes;
      if (size < u32(file_, 0x38)) {
        if (!mini_stream) return std::nullopt;
        auto mini_fat_bytes = chain(fat_, u32(file_, 0x3C), shift_, file_, file_.size(), true, partial);
        if (!mini_fat_bytes) return std::nullopt;
        std::vector<uint32_t> mini_fat;
        for (size_t i = 0; i + 4 <= mini_fat_bytes->size(); i += 4)
          mini_fat.push_back(u32(*mini_fat_bytes, i));
        bytes = chain(mini_fat, start, mini_shift_, *mini_stream, size, false, partial);
      } else {
        bytes = chain(fat_, start, shift_, file_, size, true, partial);
      }
      if (!bytes || (!partial && bytes->size() < size)) return std::nullopt;
      if (bytes->size() > size) bytes->resize(size);
      return bytes;
    }
    return std::nullopt;
  }

 private:
  // Sector `sid` of the file (the header takes the place of sector -1).
  std::optional<std::string_view> sector(uint32_t sid) const {
    const uint64_t size = uint64_t{1} << shift_;
    const uint64_t at = (uint64_t{sid} + 1) << shift_;
    if (sid >= kEndOfChain - 4 || at + size > file_.size()) return std::nullopt;
    return file_.substr(at, size);
  }

  static bool named(std::string_view entry, std::string_view name) {
    const uint16_t bytes = u16(entry, 0x40);
    if (bytes != 2 * (name.size() + 1)) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      uint16_t ch = u16(entry, 2 * i);
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<uint16_t>(ch - 'A' + 'a');
      char want = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
      if (ch != static_cast<uint8_t>(want)) return false;
    }
    return true;
  }

  // The sectors of a chain from `start` through `table`, each 1 << `shift`
  // bytes of `space` (the file, after its header, or the mini stream), up
  // to `want` bytes. A chain that leaves the table, loops or points past the
  // bytes is damaged. A chain longer than the sectors `space` holds has
  // looped, however long the table: so none reads more than `space`.
  // `partial`: the bytes before the damage instead.
  static std::optional<std::string> chain(const std::vector<uint32_t>& table, uint32_t start, uint16_t shift,
                                          std::string_view space, uint64_t want, bool after_header = true,
                                          bool partial = false) {
    std::string out;
    const uint64_t size = uint64_t{1} << shift;
    const uint64_t in_space = (space.size() + size - 1) / size;
    const uint64_t sectors =
        std::min<uint64_t>(table.size(), after_header && in_space > 0 ? in_space - 1 : in_space);
    uint32_t sid = start;
    for (uint64_t steps = 0; sid != kEndOfChain && out.size() < want; ++steps) {
      const uint64_t at = (uint64_t{sid} + (after_header ? 1 : 0)) << shift;
      if (sid >= table.size() || steps >= sectors || at >= space.size())
        return partial ? std::optional(out) : std::nullopt;
      out.append(space.substr(at, size));
      sid = table[sid];
    }
    return out;
  }

  std::string_view file_;
  uint16_t shift_ = 9, mini_shift_ = 6;
  bool v3_ = true;
  std::vector<uint32_t> fat_;
};

// One record of the workbook stream.
struct Record {
  uint16_t id = 0;
  std::string_view data;
  size_t next = 0;  // offset of the record after it
};

std::optional<Record> record_at(std::string_view stream, size_t at) {
  if (at + 4 > stream.size()) return std::nullopt;
  const uint16_t length = u16(stream, at + 2);
  if (at + 4 + length > stream.size()) return std::nullopt;
  return Record{u16(stream, at), stream.substr(at + 4, length), at + 4 + length};
}

// The "Workbook" (BIFF8) or "Book" (BIFF5) stream of a compound file;
// `partial` as for Compound::stream.
std::optional<std::string> workbook_stream(std::string_view file, bool partial = false) {
  auto compound = Compound::open(file);
  if (!compound) return std::nullopt;
  auto stream = compound->stream("Workbook", partial);
  return stream ? stream : compound->stream("Book", partial);
}

// The text of a record's characters: one byte each (the first 256 code
// points) or UTF-16LE.
void append_chars(std::string& out, std::string_view bytes, bool wide) {
  if (wide) {
    out += decode_text_bytes(std::string("\xFF\xFE") + std::string(bytes));
    return;
  }
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

std::optional<std::string> error_text(uint8_t code) {
  switch (code) {
    case 0x00:
      return "#NULL!";
    case 0x07:
      return "#DIV/0!";
    case 0x0F:
      return "#VALUE!";
    case 0x17:
      return "#REF!";
    case 0x1D:
      return "#NAME?";
    case 0x24:
      return "#NUM!";
    case 0x2A:
      return "#N/A";
    case 0x2B:
      return "#GETTING_DATA";
  }
  return std::nullopt;
}

Cell error_cell(uint8_t code) {
  auto text = error_text(code);
  if (!text) return {};
  return {Cell::Type::Error, *text, 0, false, {}};
}

Cell bool_cell(bool value) {
  return {Cell::Type::Boolean, {}, 0, value, {}};
}

// The rows times the columns a DIMENSIONS record declares: 32-bit rows in
// BIFF8 (14 bytes), 16-bit before. Counted from 0, as a reader that sizes
// its table by the last row and column does.
uint64_t declared_cells(const Record& r) {
  const auto& d = r.data;
  if (d.size() >= 14) return uint64_t{u32(d, 4)} * u16(d, 10);
  if (d.size() >= 8) return uint64_t{u16(d, 2)} * u16(d, 6);
  return 0;
}

bool is_dimensions(const Record& r, bool old_format) {
  return r.id == kDimensions || (old_format && r.id == kDimensions2);
}

uint64_t add_capped(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The cells declared in the stream's record order, every DIMENSIONS record
// counted.
uint64_t cells_in_order(std::string_view s, bool old_format) {
  uint64_t cells = 0;
  for (size_t at = 0;;) {
    auto r = record_at(s, at);
    if (!r) break;
    at = r->next;
    if (is_dimensions(*r, old_format)) cells = add_capped(cells, declared_cells(*r));
  }
  return cells;
}

// The cells declared by the sheets the workbook's BOUNDSHEET records list,
// each read from where its record says it starts, up to its first
// DIMENSIONS record. Sound sheets lie apart, so all the walks together
// take no more steps than the stream has records; more is damage (sheets
// nested in each other), counted as too many cells.
uint64_t cells_by_sheet_list(std::string_view s) {
  std::map<uint32_t, uint64_t> by_start;
  for (size_t at = 0;;) {
    auto r = record_at(s, at);
    if (!r || r->id == kEof) break;
    at = r->next;
    if (r->id == kBoundSheet && r->data.size() >= 6) ++by_start[u32(r->data, 0)];
  }
  uint64_t cells = 0;
  uint64_t steps = s.size() / 4 + 1;
  for (const auto& [start, listed] : by_start) {
    int depth = 0;
    for (size_t at = start;;) {
      if (steps-- == 0) return UINT64_MAX;
      auto r = record_at(s, at);
      if (!r) break;
      at = r->next;
      if (r->id == kBof) ++depth;
      if (depth == 0 || (r->id == kEof && --depth == 0)) break;
      if (depth == 1 && is_dimensions(*r, false)) {
        // One table a sheet, as often as the workbook lists the sheet.
        const uint64_t one = declared_cells(*r);
        cells = add_capped(cells, one > UINT64_MAX / listed ? UINT64_MAX : one * listed);
        break;
      }
    }
  }
  return cells;
}

}  // namespace

bool xls_cells_in_proportion(std::string_view file) {
  constexpr uint64_t kCellsPerByte = 16;
  constexpr uint64_t kCellsAnyFile = uint64_t{1} << 20;
  const uint64_t allowed = std::max(kCellsAnyFile, kCellsPerByte * file.size());
  if (!file.starts_with(kSignature)) return cells_in_order(file, true) <= allowed;
  const std::optional<std::string> stream = workbook_stream(file);
  if (stream) return std::max(cells_in_order(*stream, false), cells_by_sheet_list(*stream)) <= allowed;
  // A compound file this reader cannot follow (freexl is more lenient with
  // some damage): every DIMENSIONS record as it stands in the file's bytes,
  // each as often as there are sheets listed.
  uint64_t cells = 0, sheets = 0;
  for (size_t at = 0; at + 4 <= file.size(); ++at) {
    const uint16_t id = u16(file, at), length = u16(file, at + 2);
    if (at + 4 + length > file.size()) continue;
    const Record r{id, file.substr(at + 4, length), 0};
    if (id == kDimensions && (length == 14 || length == 10)) cells = add_capped(cells, declared_cells(r));
    if (id == kBoundSheet && length >= 8) ++sheets;
  }
  return cells <= allowed / std::max<uint64_t>(sheets, 1);
}

namespace {

// The file as freexl reads it as it opens: sectors of the size the header
// states (512 or 4096 bytes; freexl reads no other), and the directory's
// first sector only.
struct FreexlView {
  std::string_view file;
  uint16_t shift = 9;
  std::string_view directory;  // cut short where the file is
  bool names_in_field = true;
  // Whether an entry named as the workbook stream is small enough for the
  // mini stream. freexl passes over some entries so named (one of no
  // sector, of no size), so each of them counts.
  bool small_workbook = false;

  static std::optional<FreexlView> of(std::string_view file) {
    if (file.size() < 512 || !file.starts_with(kSignature)) return std::nullopt;
    FreexlView v{file, u16(file, 0x1E), {}};
    if (v.shift != 9 && v.shift != 12) return std::nullopt;
    auto directory = v.sector(u32(file, 0x30), true);
    if (!directory) return std::nullopt;
    v.directory = *directory;
    using namespace std::string_view_literals;
    constexpr std::string_view kWorkbook = "W\0o\0r\0k\0b\0o\0o\0k\0"sv, kBook = "B\0o\0o\0k\0"sv;
    for (size_t at = 0; at + 0x42 <= v.directory.size(); at += 128) {
      const uint16_t length = u16(v.directory, at + 0x40);
      v.names_in_field = v.names_in_field && length <= 64;
      // freexl takes the name up to its first NUL, whatever length follows.
      std::string_view name = v.directory.substr(at, std::min<size_t>(length, 64));
      for (size_t i = 0; i + 1 < name.size(); i += 2)
        if (u16(name, i) == 0) {
          name = name.substr(0, i);
          break;
        }
      if ((name == kWorkbook || name == kBook) && at + 0x7C <= v.directory.size())
        v.small_workbook = v.small_workbook || u32(v.directory, at + 0x78) <= u32(file, 0x38);
    }
    return v;
  }

  // Sector `sid`; `partly`: also one the file ends inside, and one of the
  // numbers the allocation table reserves (freexl reads the directory's
  // first sector whatever its number). freexl takes a sector's offset in 32
  // bits, so a sector number past them names one nearer the start.
  std::optional<std::string_view> sector(uint32_t sid, bool partly = false) const {
    const uint64_t size = uint64_t{1} << shift;
    const uint64_t at = static_cast<uint32_t>((uint64_t{sid} + 1) << shift);
    if ((!partly && sid >= kEndOfChain - 4) || at >= file.size() || (!partly && at + size > file.size()))
      return std::nullopt;
    return file.substr(at, size);
  }

  // The whole sectors after the header.
  uint64_t sectors() const {
    const uint64_t whole = file.size() >> shift;
    return whole > 0 ? whole - 1 : 0;
  }

  // The allocation table: the sectors the header lists, then those of the
  // list sectors, each where it is in the file (freexl passes over a free
  // slot whatever the stated count). Entries past the file's sectors name
  // nothing a chain could use, so the table stops there.
  std::vector<uint32_t> table() const {
    std::vector<uint32_t> out;
    const size_t per_sector = (size_t{1} << shift) / 4;
    auto add = [&](uint32_t sid) {
      std::optional<std::string_view> s;
      if (sid != kFreeSector) s = sector(sid);
      for (size_t i = 0; s && i < per_sector && out.size() < sectors(); ++i) out.push_back(u32(*s, 4 * i));
    };
    for (size_t i = 0; i < 109; ++i) add(u32(file, 0x4C + 4 * i));
    uint32_t list = u32(file, 0x44);
    for (uint64_t steps = 0; steps < sectors() && out.size() < sectors(); ++steps) {
      auto s = sector(list);
      if (!s) break;
      for (size_t i = 0; i + 1 < per_sector; ++i) add(u32(*s, 4 * i));
      list = u32(*s, 4 * (per_sector - 1));
    }
    return out;
  }
};

}  // namespace

bool xls_entry_names_in_bounds(std::string_view file) {
  auto v = FreexlView::of(file);
  return !v || v->names_in_field;
}

bool xls_mini_stream_in_file(std::string_view file) {
  auto v = FreexlView::of(file);
  if (!v || !v->small_workbook || v->directory.size() < 128) return true;
  const std::string_view root = v->directory.substr(0, 128);
  const uint32_t size = u32(root, 0x78);
  const uint64_t needed = (uint64_t{size} + (uint64_t{1} << v->shift) - 1) >> v->shift;
  const std::vector<uint32_t> table = v->table();
  uint32_t sid = u32(root, 0x74);
  // Past as many steps as the file has sectors, a chain of whole sectors
  // goes round a loop of them for good.
  for (uint64_t step = 0; step < needed && step <= v->sectors(); ++step) {
    if (step > 0 && sid == kEndOfChain) return true;  // short of the size: freexl refuses it whole
    if (!v->sector(sid)) return false;
    if (step + 1 < needed) {
      if (sid >= table.size()) return false;
      sid = table[sid];
    }
  }
  return true;
}

namespace {

// Calls `visit(record, sheet)` for every record of the sheets of a workbook
// stream, the sheets counted from 0, as freexl takes them: each BOF at the
// top level after the globals' own starts one, and a record between a
// sheet's EOF and the next BOF counts to that sheet. A `visit` that answers
// false ends the walk, which answers false then.
template <class Visit>
bool each_sheet_record(std::string_view stream, Visit visit) {
  int depth = 0;
  size_t bofs = 0;
  for (size_t at = 0;;) {
    auto r = record_at(stream, at);
    if (!r) return true;
    at = r->next;
    if (r->id == kBof && depth++ == 0) ++bofs;
    if (r->id == kEof) depth = std::max(depth - 1, 0);
    if (bofs > 1 && !visit(*r, bofs - 2)) return false;
  }
}

// Adds the cells a value record of a sheet names (row << 16 | column) to
// `cells`; false for one shorter than its fields, or a row of values whose
// last column disagrees with the values it holds.
bool add_cells(const Record& r, std::vector<uint32_t>& cells) {
  constexpr uint16_t kBlank = 0x0201, kNumber = 0x0203, kLabel = 0x0204, kRk = 0x027E, kLabelSst = 0x00FD,
                     kRString = 0x00D6, kMulRk = 0x00BD, kMulBlank = 0x00BE;
  const auto& d = r.data;
  size_t fields = 0, each = 0;  // the fixed part; for a row of values, the bytes a value
  switch (r.id) {
    case kBlank:
      fields = 6;
      break;
    case kBoolErr:
    case kLabel:
    case kRString:
      fields = 8;
      break;
    case kRk:
    case kLabelSst:
      fields = 10;
      break;
    case kNumber:
      fields = 14;
      break;
    case kMulRk:
      each = 6;
      break;
    case kMulBlank:
      each = 2;
      break;
    default:
      return true;
  }
  const uint32_t row = d.size() >= 2 ? u16(d, 0) : 0;
  if (each == 0) {
    if (d.size() < fields) return false;
    cells.push_back(row << 16 | u16(d, 2));
    return true;
  }
  // Row, first column, the values, last column.
  if (d.size() < 6 + each || (d.size() - 6) % each != 0) return false;
  const uint32_t first = u16(d, 2), count = static_cast<uint32_t>((d.size() - 6) / each);
  if (u16(d, d.size() - 2) != first + count - 1) return false;
  for (uint32_t col = first; col < first + count; ++col) cells.push_back(row << 16 | col);
  return true;
}

// The checks of a workbook stream, as far as it goes: freexl reads the
// records of a stream cut short up to where it ends.
bool one_table_a_sheet(std::string_view stream) {
  size_t current = SIZE_MAX;
  int tables = 0;
  return each_sheet_record(stream, [&](const Record& r, size_t sheet) {
    if (sheet != current) {
      current = sheet;
      tables = 0;
    }
    return r.id != kDimensions || ++tables == 1;
  });
}

bool cells_stated_once(std::string_view stream) {
  std::vector<uint32_t> cells;
  auto each_once = [&] {
    std::sort(cells.begin(), cells.end());
    const bool once = std::adjacent_find(cells.begin(), cells.end()) == cells.end();
    cells.clear();
    return once;
  };
  size_t current = SIZE_MAX;
  return each_sheet_record(stream,
                           [&](const Record& r, size_t sheet) {
                             if (sheet != current && !each_once()) return false;
                             current = sheet;
                             return add_cells(r, cells);
                           }) &&
         each_once();
}

bool sheets_closed(std::string_view stream) {
  // `sheets` counts the globals too.
  size_t listed = 0, sheets = 0, closed = 0;
  int depth = 0;
  for (size_t at = 0;;) {
    auto r = record_at(stream, at);
    if (!r) break;
    at = r->next;
    if (r->id == kBoundSheet && sheets == 1 && depth == 1) ++listed;
    if (r->id == kBof && depth++ == 0) ++sheets;
    if (r->id == kEof && depth > 0 && --depth == 0 && sheets > 1) ++closed;
  }
  return closed + 1 >= listed;
}

// `check` of the workbook stream of `file`, as far as it goes; true for a
// stream this reader cannot follow.
bool of_partial_stream(std::string_view file, bool (*check)(std::string_view)) {
  const std::optional<std::string> stream = workbook_stream(file, true);
  return !stream || check(*stream);
}

}  // namespace

bool xls_one_table_a_sheet(std::string_view file) {
  return of_partial_stream(file, one_table_a_sheet);
}

bool xls_cells_stated_once(std::string_view file) {
  return of_partial_stream(file, cells_stated_once);
}

bool xls_sheets_closed(std::string_view file) {
  return of_partial_stream(file, sheets_closed);
}

std::optional<std::string_view> xls_damage(std::string_view file) {
  if (!xls_cells_in_proportion(file)) return "declares more cells than its records could fill";
  if (!xls_entry_names_in_bounds(file)) return "a folder entry's name runs past its field";
  if (!xls_mini_stream_in_file(file)) return "its mini stream runs past the file";
  // The three checks of the stream share one copy of it.
  const std::optional<std::string> stream = workbook_stream(file, true);
  if (!stream) return std::nullopt;
  if (!one_table_a_sheet(*stream)) return "a sheet states its size twice";
  if (!cells_stated_once(*stream)) return "a cell record is cut short or repeated";
  if (!sheets_closed(*stream)) return "it ends inside a sheet before the last";
  return std::nullopt;
}

std::optional<XlsRecords> XlsRecords::read(std::string_view file) {
  auto stream = workbook_stream(file);
  if (!stream) return std::nullopt;

  XlsRecords records;
  records.stream_ = std::move(*stream);
  std::string_view s = records.stream_;
  auto first = record_at(s, 0);
  if (!first || first->id != kBof || first->data.size() < 2) return std::nullopt;
  const uint16_t version = u16(first->data, 0);
  if (version != 0x0600 && version != 0x0500) return std::nullopt;
  records.biff8_ = version == 0x0600;

  std::vector<uint16_t> xf_formats;
  std::map<uint16_t, FormatKind> custom;
  for (size_t at = first->next;;) {
    auto r = record_at(s, at);
    if (!r) return std::nullopt;
    at = r->next;
    const auto& d = r->data;
    if (r->id == kEof) break;
    if (r->id == kFilePass) return std::nullopt;
    if (r->id == kDateMode && d.size() >= 2) records.date1904_ = u16(d, 0) == 1;
    if (r->id == kBoundSheet && d.size() >= 6) records.sheets_.push_back(u32(d, 0));
    if (r->id == kXf && d.size() >= 4) xf_formats.push_back(u16(d, 2));
    if (r->id == kFormat && d.size() >= 3) {
      // Only the letters of the code matter, which are ASCII in either
      // width; a wide code is read by its low bytes.
      std::string code;
      if (records.biff8_ && d.size() >= 5) {
        const uint16_t count = u16(d, 2);
        const bool wide = d[4] & 1;
        std::string_view chars = d.substr(5);
        for (size_t i = 0; i < count && (i + 1) * (wide ? 2 : 1) <= chars.size(); ++i)
          code += chars[wide ? 2 * i : i];
      } else if (!records.biff8_) {
        code = d.substr(3, static_cast<uint8_t>(d[2]));
      }
      custom[u16(d, 0)] = format_code_kind(code);
    }
  }
  for (uint16_t id : xf_formats) {
    auto it = custom.find(id);
    records.xf_kinds_.push_back(it != custom.end() ? it->second : builtin_format_kind(id));
  }
  return records;
}

std::vector<XlsCell> XlsRecords::sheet_cells(size_t index, uint64_t limit) const {
  std::vector<XlsCell> cells;
  if (index >= sheets_.size()) return cells;
  std::string_view s = stream_;
  int depth = 0;
  // The cell of a formula whose text result follows in a STRING record.
  constexpr size_t kNone = SIZE_MAX;
  size_t text_result = kNone;
  for (size_t at = sheets_[index]; cells.size() <= limit;) {
    auto r = record_at(s, at);
    if (!r) break;
    at = r->next;
    const auto& d = r->data;
    if (r->id == kBof) {
      // Charts inside a sheet are sheets of their own, between their own
      // BOF and EOF.
      ++depth;
      continue;
    }
    if (depth == 0) break;  // the offset named no sheet
    if (r->id == kEof) {
      if (--depth == 0) break;
      continue;
    }
    if (depth != 1) continue;
    if (r->id == kBoolErr && d.size() >= 8) {
      const auto value = static_cast<uint8_t>(d[6]);
      cells.push_back({u16(d, 0), u16(d, 2), d[7] ? error_cell(value) : bool_cell(value != 0)});
    } else if (r->id == kFormula && d.size() >= 14) {
      text_result = kNone;
      XlsCell cell{u16(d, 0), u16(d, 2), {}};
      const uint16_t xf = u16(d, 4);
      if (u16(d, 12) != 0xFFFF) {
        const double number = f64(d, 6);
        cell.cell = {Cell::Type::Number, {}, number, false, {}};
        if (xf < xf_kinds_.size() && xf_kinds_[xf] == FormatKind::Date)
          cell.cell.date_serial = number + (date1904_ ? kDays1904 : 0);
      } else if (d[6] == 0) {
        text_result = cells.size();
      } else if (d[6] == 1) {
        cell.cell = bool_cell(d[8] != 0);
      } else if (d[6] == 2) {
        cell.cell = error_cell(static_cast<uint8_t>(d[8]));
      }
      cells.push_back(std::move(cell));
    } else if (r->id == kString && text_result != kNone && d.size() >= 2) {
      const uint16_t count = u16(d, 0);
      std::string text;
      size_t got = 0;
      if (biff8_) {
        // A long text goes on in CONTINUE records, each starting with its
        // own width flag.
        std::string_view part = d.substr(2);
        for (;;) {
          if (part.empty()) break;
          const bool wide = part[0] & 1;
          const size_t width = wide ? 2 : 1;
          const size_t take = std::min<size_t>(count - got, (part.size() - 1) / width);
          append_chars(text, part.substr(1, take * width), wide);
          got += take;
          auto next = record_at(s, at);
          if (got >= count || !next || next->id != kContinue) break;
          at = next->next;
          part = next->data;
        }
      } else {
        // BIFF5 text is in the workbook's code page; only its ASCII is
        // certain.
        for (unsigned char c : d.substr(2, count))
          text += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\xEF\xBF\xBD";
      }
      if (!text.empty()) cells[text_result].cell = {Cell::Type::Text, std::move(text), 0, false, {}};
      text_result = kNone;
    }
  }
  return cells;
}

}  // namespace tarnel::extract
