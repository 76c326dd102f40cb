// The legacy workbook writer of the tests.
#include "xls_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace tarnel::test::xls {

namespace {

// Special entries of the allocation tables: the end of a chain, an unused sector, and a sector
// that holds part of the table itself.
constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;

// Low byte first whatever the host's byte order: 0x0809 becomes 09 08. put32 and put64 build on
// this, low half first.
void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v));
  put32(s, static_cast<uint32_t>(v >> 32));
}

// Overwrites four bytes in place, so the length of `s` and the offsets after `at` stay as they
// were; the four bytes must already be there.
void set32(std::string& s, size_t at, uint32_t v) {
  std::string b;
  put32(b, v);
  s.replace(at, 4, b);
}

// The size counts the data without the four header bytes and has 16 bits. Only shared_strings
// splits its data over several records, so other callers must keep theirs short.
std::string record(uint16_t id, const std::string& data) {
  std::string r;
  put16(r, id);
  put16(r, static_cast<uint16_t>(data.size()));
  return r + data;
}

std::string cell_head(uint16_t row, uint16_t col, uint16_t xf) {
  std::string d;
  put16(d, row);
  put16(d, col);
  put16(d, xf);
  return d;
}

// A FORMULA record with `result` as its stored value and "1+1" as formula.
std::string formula(uint16_t row, uint16_t col, uint16_t xf, const std::string& result) {
  std::string d = cell_head(row, col, xf) + result;
  put16(d, 0);  // flags
  put32(d, 0);
  const std::string rpn = "\x1E\x01\x00\x1E\x01\x00\x03";  // 1 1 +
  // The formula is the same for every cell, so a result other than 2 can have come only from the
  // stored value.
  put16(d, static_cast<uint16_t>(rpn.size()));
  return record(0x0006, d + rpn);
}

// The eight-byte result of a formula that doesn't give a number: type in byte 0, value in byte 2.
// The FF FF at the end tells it from a double, for which those bytes would mean a NaN. special(1,
// 1) gives 01 00 01 00 00 00 FF FF.
std::string special(uint8_t type, uint8_t value) {
  std::string r(8, '\0');
  r[0] = static_cast<char>(type);
  r[2] = static_cast<char>(value);
  r[6] = r[7] = '\xFF';
  return r;
}

std::string ieee(double v) {
  std::string r;
  put64(r, std::bit_cast<uint64_t>(v));
  return r;
}

// The code points of UTF-8 text (the tests' own, so valid).
std::u32string code_points(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence, and the mask below keeps its payload bits:
    // 0x1F for two bytes, 0x0F for three, 0x07 for four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// A text's characters as BIFF8 stores them: its width flag (1: UTF-16) and
// its bytes, with the number of UTF-16 units.
struct Chars {
  bool wide = false;
  uint16_t count = 0;
  std::string bytes;
};

Chars chars_of(const std::string& text) {
  const std::u32string cps = code_points(text);
  Chars c;
  // The width is settled for the whole text before a byte is written, since one character above
  // 0xFF makes all of them two bytes wide.
  for (char32_t cp : cps) c.wide = c.wide || cp > 0xFF;
  for (char32_t cp : cps) {
    if (!c.wide) {
      c.bytes += static_cast<char>(cp);
      ++c.count;
    } else if (cp < 0x10000) {
      put16(c.bytes, static_cast<uint16_t>(cp));
      ++c.count;
    } else {
      // A surrogate pair, which counts as two units: U+1F600 less 0x10000 is 0xF600, giving D83D
      // and DE00.
      put16(c.bytes, static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      put16(c.bytes, static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      c.count += 2;
    }
  }
  return c;
}

// A BIFF8 string of 16-bit length: length, width flag, characters.
std::string unicode_string(const std::string& text) {
  const Chars c = chars_of(text);
  std::string s;
  put16(s, c.count);
  s += static_cast<char>(c.wide ? 1 : 0);
  return s + c.bytes;
}

// `type` says what the substream holds: 0x0005 the globals, 0x0010 a worksheet, 0x0020 a chart.
// The body has 8 bytes in BIFF5 and 16 in BIFF8.
std::string bof(uint16_t type, bool biff5) {
  std::string b;
  put16(b, biff5 ? 0x0500 : 0x0600);
  put16(b, type);
  put16(b, 0x0DBB);
  put16(b, 0x07CC);
  if (!biff5) {
    put32(b, 0);
    put32(b, 0x06);
  }
  return record(0x0809, b);
}

// The SST record and its CONTINUE records: no record holds more than 8,224
// bytes, and a string cut there goes on after a width flag of its own.
std::string shared_strings(const std::vector<std::string>& strings) {
  constexpr size_t kMax = 8224;
  std::string out, data;
  uint16_t id = 0x00FC;
  // The total and the unique count both take the size of the table; the cells that refer to it
  // aren't counted.
  put32(data, static_cast<uint32_t>(strings.size()));
  put32(data, static_cast<uint32_t>(strings.size()));
  // The first flush writes the SST record itself; changing `id` here makes the later ones CONTINUE
  // records.
  auto flush = [&] {
    out += record(id, data);
    id = 0x003C;
    data.clear();
  };
  for (const std::string& text : strings) {
    const Chars c = chars_of(text);
    // The length and width flag of a string mustn't be split, so a string without room for these
    // three bytes starts in a new record.
    if (data.size() + 3 > kMax) flush();
    put16(data, c.count);
    data += static_cast<char>(c.wide ? 1 : 0);
    const size_t width = c.wide ? 2 : 1;
    for (size_t at = 0; at < c.bytes.size();) {
      // Rounded down to whole characters: with 3 bytes left a wide string takes 2, and the next
      // round finds no room and flushes.
      const size_t fit = (kMax - data.size()) / width * width;
      if (fit == 0) {
        flush();
        // The repeated flag is part of the new record's data, so it counts toward the limit when
        // `fit` is worked out again.
        data += static_cast<char>(c.wide ? 1 : 0);
        continue;
      }
      const size_t take = std::min(fit, c.bytes.size() - at);
      data += c.bytes.substr(at, take);
      at += take;
    }
  }
  flush();
  return out;
}

// Builds the globals first, then appends the substream of each sheet. A sheet's position isn't
// known while its BOUNDSHEET record is written, so that field starts as zero and is filled in once
// the stream has grown to the sheet.
std::string workbook_stream(const Book& book) {
  const bool biff5 = book.biff5;
  std::string globals = bof(0x0005, biff5);
  if (book.encrypted) {
    // RC4 encryption (type 1, version 1.1), its salt and verifier zeros.
    std::string pass;
    put16(pass, 1);
    put16(pass, 1);
    put16(pass, 1);
    pass += std::string(48, '\0');
    globals += record(0x002F, pass);
  }
  std::string codepage;
  // 0x04B0 is 1200, the code page number for UTF-16, which BIFF8 states whatever `book.codepage`
  // holds.
  put16(codepage, biff5 ? book.codepage : 0x04B0);
  globals += record(0x0042, codepage);
  // The explicit length keeps the zero byte, at which a plain literal would end.
  if (book.date1904) globals += record(0x0022, std::string("\x01\x00", 2));
  std::string font;
  // The height is in twentieths of a point, so 200 is 10 points.
  put16(font, 200);
  put16(font, 0);
  put16(font, 0x7FFF);
  put16(font, 400);
  put16(font, 0);
  font += std::string("\0\0\0\0", 4);
  // BIFF5 has just the length before the font name; BIFF8 adds a width flag.
  font += biff5 ? std::string("\x05") : std::string("\x05\x00", 2);
  font += "Arial";
  for (int i = 0; i < 5; ++i) globals += record(0x0031, font);
  // Fifteen style formats, then the two cell formats.
  for (int i = 0; i < 17; ++i) {
    std::string xf;
    put16(xf, 0);
    // The loop index is the XF index that cells name, so the order here must agree with kPlain
    // (15) and kDate (16).
    put16(xf, i == kDate ? 14 : 0);
    put16(xf, i < 15 ? 0xFFF5 : 0x0001);
    // Fills the body up to 16 bytes in BIFF5 and 20 in BIFF8.
    xf += std::string(biff5 ? 10 : 14, '\0');
    globals += record(0x00E0, xf);
  }
  std::vector<size_t> offsets_at;
  for (const auto& s : book.sheets) {
    std::string b;
    put32(b, 0);  // patched below
    b += '\0';
    b += s.chart_sheet ? '\x02' : '\0';
    // The length has one byte, and the characters follow one byte each, so names must be short and
    // ASCII.
    b += static_cast<char>(s.name.size());
    if (!biff5) b += '\0';
    b += s.name;
    // Taken before the record is appended: the 4 skips its id and size and lands on the offset
    // field.
    offsets_at.push_back(globals.size() + 4);
    globals += record(0x0085, b);
  }
  if (!book.shared_strings.empty()) globals += shared_strings(book.shared_strings);
  globals += record(0x000A, "");
  std::string stream = globals;
  for (size_t i = 0; i < book.sheets.size(); ++i) {
    const Sheet& sheet = book.sheets[i];
    // The stream ends where this sheet's BOF is about to go, so its size is the offset to store.
    // This has to come before the append below.
    set32(stream, offsets_at[i], static_cast<uint32_t>(stream.size()));
    std::string dims = dimensions(sheet.rows, sheet.cols);
    // BIFF5 states the row bounds in 16 bits instead of 32, so its record has 10 bytes of data
    // where `dimensions` writes 14.
    if (biff5) {
      dims.clear();
      std::string d;
      put16(d, 0);
      put16(d, sheet.rows);
      put16(d, 0);
      put16(d, sheet.cols);
      put16(d, 0);
      dims = record(0x0200, d);
    }
    stream += bof(sheet.chart_sheet ? 0x0020 : 0x0010, biff5) + dims + sheet.records + record(0x000A, "");
  }
  return stream;
}

// One directory entry of exactly 128 bytes, so four fill a sector. The name is widened to UTF-16
// in a 64-byte field, which leaves room for 31 characters, and its length counts bytes with the
// terminator: "Book" gives 10. An empty name makes an unused entry.
std::string dir_entry(const std::string& name, uint8_t type, uint32_t child, uint32_t start, uint32_t size,
                      uint32_t right = kFree) {
  std::string e;
  for (char c : name) put16(e, static_cast<uint8_t>(c));
  e.resize(64, '\0');
  put16(e, name.empty() ? 0 : static_cast<uint16_t>(2 * (name.size() + 1)));
  e += static_cast<char>(type);
  e += static_cast<char>(1);  // black
  put32(e, kFree);
  put32(e, right);
  put32(e, child);
  e += std::string(16 + 4 + 16, '\0');  // class, state bits, times
  put32(e, start);
  put32(e, size);
  put32(e, 0);
  return e;
}

}  // namespace

// The bounds start at row and column 0 and end one past the last used, so the counts can be stored
// as they are.
std::string dimensions(uint16_t rows, uint16_t cols) {
  std::string d;
  put32(d, 0);
  put32(d, rows);
  put16(d, 0);
  put16(d, cols);
  put16(d, 0);
  return record(0x0200, d);
}

std::string number(uint16_t row, uint16_t col, double value, uint16_t xf) {
  return record(0x0203, cell_head(row, col, xf) + ieee(value));
}

std::string boolean(uint16_t row, uint16_t col, bool value) {
  std::string d = cell_head(row, col, kPlain);
  d += static_cast<char>(value ? 1 : 0);
  // Booleans and errors share record 0x0205; this last byte tells them apart, 0 for a boolean and
  // 1 for an error.
  d += '\0';
  return record(0x0205, d);
}

std::string error(uint16_t row, uint16_t col, uint8_t code) {
  std::string d = cell_head(row, col, kPlain);
  d += static_cast<char>(code);
  d += '\x01';
  return record(0x0205, d);
}

std::string formula_number(uint16_t row, uint16_t col, double value, uint16_t xf) {
  return formula(row, col, xf, ieee(value));
}

std::string formula_boolean(uint16_t row, uint16_t col, bool value) {
  return formula(row, col, kPlain, special(1, value ? 1 : 0));
}

std::string formula_error(uint16_t row, uint16_t col, uint8_t code) {
  return formula(row, col, kPlain, special(2, code));
}

std::string formula_text(uint16_t row, uint16_t col, const std::string& latin1) {
  std::string s;
  put16(s, static_cast<uint16_t>(latin1.size()));
  s += '\0';
  s += latin1;
  // Type 0 only says that the result is text. The text itself is in the STRING record, which must
  // come directly after its FORMULA.
  return formula(row, col, kPlain, special(0, 0)) + record(0x0207, s);
}

// Replaces only the id in the first two bytes; the size, the data and a STRING record behind them
// stay as they are.
std::string older_formula(std::string formula, uint16_t number) {
  formula[0] = static_cast<char>(number & 0xFF);
  formula[1] = static_cast<char>(number >> 8);
  return formula;
}

// `index` counts from 0 in Book::shared_strings and isn't checked against it here.
std::string label_sst(uint16_t row, uint16_t col, uint32_t index, uint16_t xf) {
  std::string d = cell_head(row, col, xf);
  put32(d, index);
  return record(0x00FD, d);
}

std::string label(uint16_t row, uint16_t col, const std::string& text, bool biff5) {
  std::string d = cell_head(row, col, kPlain);
  // A BIFF5 label has no width flag, so the bytes follow the length directly.
  if (biff5) {
    put16(d, static_cast<uint16_t>(text.size()));
    return record(0x0204, d + text);
  }
  return record(0x0204, d + unicode_string(text));
}

std::string rstring(uint16_t row, uint16_t col, const std::string& text) {
  std::string d = cell_head(row, col, kPlain) + unicode_string(text);
  put16(d, 1);  // one formatting run: font 0 from the first character
  put32(d, 0);
  return record(0x00D6, d);
}

namespace {

// Packs a number into 32 bits whose low two are flags; 2 marks a whole number, so 5 becomes 5 << 2
// | 2 = 22. Other values keep the high half of the double, as 0.5 gives 0x3FE00000. A double with
// bits set in its low half, such as 0.1, throws.
uint32_t rk_value(double value) {
  if (value == std::floor(value) && std::fabs(value) < (1 << 29))
    return static_cast<uint32_t>(static_cast<int32_t>(value)) << 2 | 2;
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  if ((bits & 0xFFFFFFFF) != 0) throw std::runtime_error("no RK form for this number");
  return static_cast<uint32_t>(bits >> 32) & ~3u;
}

}  // namespace

std::string rk(uint16_t row, uint16_t col, double value, uint16_t xf) {
  std::string d = cell_head(row, col, xf);
  put32(d, rk_value(value));
  return record(0x027E, d);
}

// The row and first column are written once, then a format and value for each cell, then the last
// column: three values from column 2 end at 4. `values` must not be empty, or the last column
// would come before the first.
std::string mul_rk(uint16_t row, uint16_t first_col, const std::vector<double>& values, uint16_t xf) {
  std::string d;
  put16(d, row);
  put16(d, first_col);
  for (double v : values) {
    put16(d, xf);
    put32(d, rk_value(v));
  }
  put16(d, static_cast<uint16_t>(first_col + values.size() - 1));
  return record(0x00BD, d);
}

std::string blank(uint16_t row, uint16_t col) {
  return record(0x0201, cell_head(row, col, kPlain));
}

std::string mul_blank(uint16_t row, uint16_t first_col, uint16_t count) {
  std::string d;
  put16(d, row);
  put16(d, first_col);
  for (uint16_t i = 0; i < count; ++i) put16(d, kPlain);
  // The last column is included in the range, so `count` must be at least 1.
  put16(d, static_cast<uint16_t>(first_col + count - 1));
  return record(0x00BE, d);
}

std::string chart(const std::string& records) {
  return bof(0x0020, false) + records + record(0x000A, "");
}

void write(const std::filesystem::path& path, const std::vector<Sheet>& sheets) {
  write(path, Book{sheets});
}

namespace {

struct Stream {
  std::string name, bytes;
  uint32_t start = 0;
};

void write_streams(const std::filesystem::path& path, std::vector<Stream> streams);

}  // namespace

void write(const std::filesystem::path& path, const Book& book) {
  std::vector<Stream> streams{{book.biff5 ? "Book" : "Workbook", workbook_stream(book)}};
  // The second book counts only when the second stream has a name, and only its first element is
  // used.
  if (!book.second_stream.empty())
    streams.push_back({book.second_stream,
                       book.second_book.empty() ? streams[0].bytes : workbook_stream(book.second_book[0])});
  write_streams(path, std::move(streams));
}

void write_two_streams(const std::filesystem::path& path, const std::pair<std::string, std::string>& first,
                       const std::pair<std::string, std::string>& second) {
  write_streams(path, {{first.first, first.second}, {second.first, second.second}});
}

namespace {

// Lays out the compound file in 512-byte sectors. `fat` gets one entry for each sector in file
// order, so its size is at any point the number of the next sector. `streams` must hold one or two
// entries, as the directory has places for no more.
void write_streams(const std::filesystem::path& path, std::vector<Stream> streams) {
  // Rounds up: 4097 bytes take 9 sectors of 512.
  auto sectors_of = [](size_t bytes, size_t size) { return (bytes + size - 1) / size; };
  // Sector 0: allocation table; 1: directory; then, for streams of less
  // than 4096 bytes, the mini table and the mini stream; then the others.
  std::vector<uint32_t> fat{kFatSector, kEnd};
  std::vector<uint32_t> mini_chain;
  std::string container;
  for (Stream& s : streams) {
    // The same 4096 is stated in the header, from which a reader decides which table `start`
    // refers to.
    if (s.bytes.size() >= 4096) continue;
    // Counted in mini sectors of 64 bytes. For a first stream of 100 bytes the chain is 1, kEnd
    // and the container grows to 128 bytes.
    s.start = static_cast<uint32_t>(mini_chain.size());
    const size_t n = sectors_of(s.bytes.size(), 64);
    for (size_t i = 0; i < n; ++i)
      mini_chain.push_back(i + 1 < n ? static_cast<uint32_t>(s.start + i + 1) : kEnd);
    container += s.bytes;
    // Padding lets the next stream begin on a mini sector of its own.
    container.resize(mini_chain.size() * 64, '\0');
  }
  // One 512-byte sector holds 128 entries of four bytes.
  if (mini_chain.size() > 128) throw std::runtime_error("the mini streams outgrow one mini table sector");
  const bool mini = !container.empty();
  // Read before the container is padded to whole sectors, since the root entry states the length
  // in mini sectors.
  const uint32_t root_size = static_cast<uint32_t>(container.size());
  uint32_t mini_fat_start = kEnd, root_start = kEnd;
  std::string body;
  if (mini) {
    // Sectors 0 and 1 are taken, so the mini table is 2 and the mini stream starts at 3.
    mini_fat_start = 2;
    fat.push_back(kEnd);
    std::string mini_fat;
    for (size_t i = 0; i < 128; ++i) put32(mini_fat, i < mini_chain.size() ? mini_chain[i] : kFree);
    root_start = 3;
    const size_t n = sectors_of(container.size(), 512);
    for (size_t i = 0; i < n; ++i) fat.push_back(i + 1 < n ? static_cast<uint32_t>(3 + i + 1) : kEnd);
    container.resize(n * 512, '\0');
    body = mini_fat + container;
  }
  for (Stream& s : streams) {
    if (s.bytes.size() < 4096) continue;
    // Must be read before the chain is added, while the size of `fat` is still this stream's first
    // sector.
    s.start = static_cast<uint32_t>(fat.size());
    std::string padded = s.bytes;
    const size_t n = sectors_of(padded.size(), 512);
    for (size_t i = 0; i < n; ++i) fat.push_back(i + 1 < n ? static_cast<uint32_t>(s.start + i + 1) : kEnd);
    padded.resize(n * 512, '\0');
    body += padded;
  }
  // Sector 0 holds the first 128 entries of the allocation table; more
  // table sectors follow the body, each marked as one in the table, and
  // past the header's 109 the list sectors that name the rest (127 each).
  size_t fat_count = 1, list_count = 0;
  // The table must also cover its own sectors and the list sectors, so the counts are raised until
  // they hold. With 129 entries, one sector is too few; with two there are 130 entries, which fit,
  // and the loop ends.
  for (;;) {
    const size_t lists = fat_count > 109 ? (fat_count - 109 + 126) / 127 : 0;
    // The 1 is taken off because sector 0 is already in `fat`; adding 127 rounds up.
    const size_t fats = (fat.size() + fat_count - 1 + lists + 127) / 128;
    if (fats <= fat_count && lists == list_count) break;
    fat_count = std::max(fat_count, fats);
    list_count = lists;
  }
  std::vector<uint32_t> fat_ids{0};
  while (fat_ids.size() < fat_count) {
    // The id is the size of `fat` before the push, which then gives that sector its entry.
    fat_ids.push_back(static_cast<uint32_t>(fat.size()));
    fat.push_back(kFatSector);
  }
  const uint32_t first_list = static_cast<uint32_t>(fat.size());
  // 0xFFFFFFFC marks a list sector in the table.
  for (size_t i = 0; i < list_count; ++i) fat.push_back(0xFFFFFFFC);
  std::string lists;
  for (size_t i = 0; i < list_count; ++i) {
    for (size_t k = 0; k < 127; ++k) {
      // The header names table sectors 0 to 108, so the first list starts at 109 and the second at
      // 236.
      const size_t n = 109 + 127 * i + k;
      put32(lists, n < fat_ids.size() ? fat_ids[n] : kFree);
    }
    // The 128th entry of a list sector is the link to the next one.
    put32(lists, i + 1 < list_count ? static_cast<uint32_t>(first_list + i + 1) : kEnd);
  }
  std::string fat_sectors;
  // Entries past the last sector are marked free, so the table fills whole sectors.
  for (size_t i = 0; i < 128 * fat_count; ++i) put32(fat_sectors, i < fat.size() ? fat[i] : kFree);

  auto stream_entry = [](const Stream& s, uint32_t right) {
    return dir_entry(s.name, 2, kFree, s.start, static_cast<uint32_t>(s.bytes.size()), right);
  };
  const bool second = streams.size() > 1;
  // The root's child is entry 1, which points to a second stream as its right sibling. The root's
  // own start and size describe the mini stream.
  std::string dir = dir_entry("Root Entry", 5, 1, root_start, root_size) +
                    stream_entry(streams[0], second ? 2 : kFree) +
                    (second ? stream_entry(streams[1], kFree) : dir_entry("", 0, kFree, 0, 0)) +
                    dir_entry("", 0, kFree, 0, 0);

  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  header += std::string(16, '\0');
  put16(header, 0x003E);
  put16(header, 3);
  put16(header, 0xFFFE);
  // Sector sizes as powers of two: 9 for 512 bytes, then 6 for the 64 of a mini sector.
  put16(header, 9);
  put16(header, 6);
  header += std::string(6, '\0');
  put32(header, 0);                                 // directory sectors (version 3: none counted)
  put32(header, static_cast<uint32_t>(fat_count));  // allocation-table sectors
  put32(header, 1);                                 // first directory sector
  put32(header, 0);
  put32(header, 4096);
  put32(header, mini_fat_start);
  put32(header, mini ? 1 : 0);
  put32(header, list_count > 0 ? first_list : kEnd);
  put32(header, static_cast<uint32_t>(list_count));
  // These 109 ids bring the header to 512 bytes, the size of one sector.
  for (size_t i = 0; i < 109; ++i) put32(header, i < fat_ids.size() ? fat_ids[i] : kFree);

  std::ofstream out(path, std::ios::binary);
  // The order must match the numbers given out above: the first table sector is 0, the directory 1
  // and the body starts at 2, followed by the other table sectors and the lists.
  out << header << fat_sectors.substr(0, 512) << dir << body << fat_sectors.substr(512) << lists;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

}  // namespace tarnel::test::xls
