// The legacy workbook writer of the tests.
#include "xls_writer.h"

#include <bit>
#include <fstream>
#include <stdexcept>

namespace tarnel::test::xls {

namespace {

constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;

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

void set32(std::string& s, size_t at, uint32_t v) {
  std::string b;
  put32(b, v);
  s.replace(at, 4, b);
}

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
  put16(d, static_cast<uint16_t>(rpn.size()));
  return record(0x0006, d + rpn);
}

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

std::string workbook_stream(const std::vector<Sheet>& sheets) {
  std::string bof;
  put16(bof, 0x0600);
  put16(bof, 0x0005);
  put16(bof, 0x0DBB);
  put16(bof, 0x07CC);
  put32(bof, 0);
  put32(bof, 0x06);
  std::string globals = record(0x0809, bof);
  std::string codepage;
  put16(codepage, 0x04B0);
  globals += record(0x0042, codepage);
  std::string font;
  put16(font, 200);
  put16(font, 0);
  put16(font, 0x7FFF);
  put16(font, 400);
  put16(font, 0);
  font += std::string("\0\0\0\0", 4);
  font +=
      "\x05\x00"
      "Arial";
  for (int i = 0; i < 5; ++i) globals += record(0x0031, font);
  // Fifteen style formats, then the two cell formats.
  for (int i = 0; i < 17; ++i) {
    std::string xf;
    put16(xf, 0);
    put16(xf, i == kDate ? 14 : 0);
    put16(xf, i < 15 ? 0xFFF5 : 0x0001);
    xf += std::string(14, '\0');
    globals += record(0x00E0, xf);
  }
  std::vector<size_t> offsets_at;
  for (const auto& s : sheets) {
    std::string b;
    put32(b, 0);  // patched below
    b += '\0';
    b += '\0';
    b += static_cast<char>(s.name.size());
    b += '\0';
    b += s.name;
    offsets_at.push_back(globals.size() + 4);
    globals += record(0x0085, b);
  }
  globals += record(0x000A, "");
  std::string stream = globals;
  for (size_t i = 0; i < sheets.size(); ++i) {
    set32(stream, offsets_at[i], static_cast<uint32_t>(stream.size()));
    std::string sbof;
    put16(sbof, 0x0600);
    put16(sbof, 0x0010);
    put16(sbof, 0x0DBB);
    put16(sbof, 0x07CC);
    put32(sbof, 0);
    put32(sbof, 0x06);
    stream += record(0x0809, sbof) + dimensions(sheets[i].rows, sheets[i].cols) + sheets[i].records +
              record(0x000A, "");
  }
  return stream;
}

std::string dir_entry(const std::string& name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
  std::string e;
  for (char c : name) put16(e, static_cast<uint8_t>(c));
  e.resize(64, '\0');
  put16(e, name.empty() ? 0 : static_cast<uint16_t>(2 * (name.size() + 1)));
  e += static_cast<char>(type);
  e += static_cast<char>(1);  // black
  put32(e, kFree);
  put32(e, kFree);
  put32(e, child);
  e += std::string(16 + 4 + 16, '\0');  // class, state bits, times
  put32(e, start);
  put32(e, size);
  put32(e, 0);
  return e;
}

}  // namespace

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
  return formula(row, col, kPlain, special(0, 0)) + record(0x0207, s);
}

void write(const std::filesystem::path& path, const std::vector<Sheet>& sheets) {
  const std::string stream = workbook_stream(sheets);
  const bool mini = stream.size() < 4096;
  auto sectors_of = [](size_t bytes, size_t size) { return (bytes + size - 1) / size; };
  // Sector 0: allocation table; 1: directory; then the mini table and the
  // mini stream, or the workbook stream itself.
  std::vector<uint32_t> fat{kFatSector, kEnd};
  uint32_t mini_fat_start = kEnd, root_start = kEnd, stream_start = 0;
  std::string body;
  std::string mini_fat;
  if (mini) {
    mini_fat_start = 2;
    fat.push_back(kEnd);
    const size_t minis = sectors_of(stream.size(), 64);
    for (size_t i = 0; i < 128; ++i)
      put32(mini_fat, i + 1 < minis ? static_cast<uint32_t>(i + 1) : i + 1 == minis ? kEnd : kFree);
    std::string container = stream;
    container.resize(minis * 64, '\0');
    root_start = 3;
    const size_t n = sectors_of(container.size(), 512);
    for (size_t i = 0; i < n; ++i) fat.push_back(i + 1 < n ? static_cast<uint32_t>(3 + i + 1) : kEnd);
    container.resize(n * 512, '\0');
    body = mini_fat + container;
    stream_start = 0;
  } else {
    stream_start = 2;
    std::string padded = stream;
    const size_t n = sectors_of(padded.size(), 512);
    for (size_t i = 0; i < n; ++i) fat.push_back(i + 1 < n ? static_cast<uint32_t>(2 + i + 1) : kEnd);
    padded.resize(n * 512, '\0');
    body = padded;
  }
  // Sector 0 holds the first 128 entries of the allocation table; more
  // table sectors follow the body, each marked as one in the table.
  size_t fat_count = 1;
  while (fat.size() + fat_count - 1 > 128 * fat_count) ++fat_count;
  if (fat_count > 109) throw std::runtime_error("workbook too large for the test writer");
  std::vector<uint32_t> fat_ids{0};
  while (fat_ids.size() < fat_count) {
    fat_ids.push_back(static_cast<uint32_t>(fat.size()));
    fat.push_back(kFatSector);
  }
  std::string fat_sectors;
  for (size_t i = 0; i < 128 * fat_count; ++i) put32(fat_sectors, i < fat.size() ? fat[i] : kFree);

  const uint32_t root_size = mini ? static_cast<uint32_t>(sectors_of(stream.size(), 64) * 64) : 0;
  std::string dir = dir_entry("Root Entry", 5, 1, root_start, root_size) +
                    dir_entry("Workbook", 2, kFree, stream_start, static_cast<uint32_t>(stream.size())) +
                    dir_entry("", 0, kFree, 0, 0) + dir_entry("", 0, kFree, 0, 0);

  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  header += std::string(16, '\0');
  put16(header, 0x003E);
  put16(header, 3);
  put16(header, 0xFFFE);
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
  put32(header, kEnd);
  put32(header, 0);
  for (size_t i = 0; i < 109; ++i) put32(header, i < fat_ids.size() ? fat_ids[i] : kFree);

  std::ofstream out(path, std::ios::binary);
  out << header << fat_sectors.substr(0, 512) << dir << body << fat_sectors.substr(512);
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tarnel::test::xls
