// The legacy .xls record reader on damaged compound files: sector chains
// that loop, allocation-table sectors named twice, a root entry larger than
// the file. Each gives no records (freexl's reading stands alone) or, where
// the damage does not touch the workbook stream, the records as before; and
// each answers in time proportional to the file. And the damage that makes
// freexl read past what it holds or keep memory, refused before it opens.
#include "extract/xls_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>

#include "documents.h"
#include "extract/workbook.h"
#include "temp_dir.h"
#include "xls_writer.h"

namespace tarnel::extract {
namespace {

namespace xls = test::xls;

constexpr size_t kSector = 512;

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put32(std::string& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(value >> (8 * i));
}

// Where sector `sid` starts (the header is the first 512 bytes).
constexpr size_t sector(uint32_t sid) {
  return kSector * (sid + 1);
}

// The writer's layout: sector 0 the allocation table, 1 the directory (root
// entry first, then "Workbook"), then the workbook stream or, for a small
// one, the mini table (2) and the mini stream (3 on).
constexpr size_t kRootSize = sector(1) + 0x78, kRootStart = sector(1) + 0x74;

std::string written(const test::TempDir& dir, bool small) {
  std::string cells = xls::boolean(0, 0, true) + xls::error(0, 1, 0x2A);
  if (!small)
    for (uint16_t r = 1; r < 400; ++r) cells += xls::number(r, 0, r);
  const auto path = dir / (small ? "small.xls" : "large.xls");
  xls::write(path,
             {{"Flags", cells, small ? uint16_t{1} : uint16_t{400}, 2}, {"Two", xls::boolean(0, 0, false)}});
  return read_bytes(path);
}

// A workbook of the sheets "Flags" and "Two" with these cell records.
std::string two_sheets(const test::TempDir& dir, const std::string& flags, const std::string& two) {
  xls::write(dir / "written.xls", {{"Flags", flags, 2, 2}, {"Two", two, 2, 1}});
  return read_bytes(dir / "written.xls");
}

// A written file, the damage done to it, and whether what is asked of it
// comes out as for a sound file.
struct Damage {
  const char* what;
  const std::string& file;
  std::function<void(std::string&)> damage;
  bool expected;
};

// Each damaged written workbook as `check` judges it (true: as a sound
// file), and opening it: a sound one with its two sheets, the others refused
// as damaged.
void expect_checked(const test::TempDir& dir, std::span<const Damage> cases,
                    bool (*check)(std::string_view)) {
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = c.file;
    c.damage(file);
    EXPECT_EQ(check(file), c.expected);
    test::write_file(dir / "book.xls", file);
    auto opened = Workbook::open(dir / "book.xls");
    if (!c.expected) {
      auto* e = std::get_if<WorkbookError>(&opened);
      EXPECT_TRUE(e && e->kind == WorkbookError::Kind::NotWorkbook);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Workbook>(opened)) << std::get<WorkbookError>(opened).detail;
    EXPECT_EQ(std::get<Workbook>(opened).sheet_names(), (std::vector<std::string>{"Flags", "Two"}));
  }
}

TEST(XlsRecords, DamagedCompoundFiles) {
  test::TempDir dir;
  const std::string large = written(dir, false), small = written(dir, true);
  ASSERT_GT(large.size(), 4096 + 2 * kSector);  // the workbook stream in ordinary sectors
  // A sector past the large workbook's own, for a chain of its own.
  const uint32_t spare = static_cast<uint32_t>(large.size() / kSector - 1);
  const Damage cases[] = {
      {"as written, in ordinary sectors", large, [](std::string&) {}, true},
      {"as written, in the mini stream", small, [](std::string&) {}, true},
      {"cut short inside its last sector", large, [](std::string& f) { f.resize(f.size() - 100); }, true},
      {"the table sector listed twice", large,
       [](std::string& f) {
         put32(f, 0x2C, 2);
         put32(f, 0x4C + 4, 0);
       },
       false},
      {"a directory that chains to itself", large, [](std::string& f) { put32(f, sector(0) + 4 * 1, 1); },
       false},
      // The root entry's mini stream holds nothing the large workbook needs.
      {"a root larger than the file, on a loop", large,
       [&](std::string& f) {
         f.resize(sector(spare + 1), '\xFF');
         put32(f, sector(0) + 4 * spare, spare);
         put32(f, kRootStart, spare);
         put32(f, kRootSize, 0xFFFFFFF0);
       },
       true},
      {"a root larger than the file, holding the workbook", small,
       [](std::string& f) { put32(f, kRootSize, static_cast<uint32_t>(f.size() + 1)); }, false},
      {"a root of the file's size, on a loop", small,
       [](std::string& f) {
         put32(f, sector(0) + 4 * 3, 3);
         put32(f, kRootSize, static_cast<uint32_t>(f.size()));
       },
       false},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = c.file;
    c.damage(file);
    const auto records = XlsRecords::read(file);
    ASSERT_EQ(records.has_value(), c.expected);
    if (!records) continue;
    EXPECT_EQ(records->sheet_count(), 2u);
    const auto cells = records->sheet_cells(0, 10);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cell_text(cells[0].cell), "true");
    EXPECT_EQ(cell_text(cells[1].cell), "#N/A");
  }
}

// The fixture: a written workbook padded to 56 KiB whose one table sector is
// listed 112 times (through a list sector that goes on to itself), with the
// root entry's mini stream on a sector chained to itself and sized far past
// the file. freexl opens it; the records are refused, and everything is
// answered at once rather than after walking the loop over a hundred times
// the file's size. Grown to 4 MiB in the same way, it is still answered.
TEST(XlsRecords, LoopingChainsAnswerAtOnce) {
  const auto fixture = test::fixtures_dir() / "extract/looping-chain.xls";
  const std::string bytes = read_bytes(fixture);
  ASSERT_EQ(bytes.size(), 56u * 1024);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(XlsRecords::read(bytes).has_value());
  auto opened = Workbook::open(fixture);
  ASSERT_TRUE(std::holds_alternative<Workbook>(opened)) << std::get<WorkbookError>(opened).detail;
  const Workbook& book = std::get<Workbook>(opened);
  EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Big"}));
  EXPECT_TRUE(std::holds_alternative<Sheet>(book.read_sheet(0, {})));

  // The same damage over 8,192 sectors: every one of them named as the table
  // sector.
  std::string grown = bytes;
  grown.resize(4u << 20, '\xFF');
  put32(grown, 0x2C, static_cast<uint32_t>(grown.size() / kSector));
  EXPECT_FALSE(XlsRecords::read(grown).has_value());
  // A walk that followed the loop would not end; a bound this wide only
  // tells a hang from a busy machine (or a sanitizer build).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// freexl reads the names of the directory's first sector by the lengths the
// entries state, up to the workbook's entry (passing over some so named): a
// length past the 64-byte name field, in any entry of that sector, is
// refused as damaged before freexl reads 65,535 bytes from a sector's worth
// (the entry a fuzzing run found stated that for the root).
TEST(XlsRecords, DirectoryNamesPastTheirFieldAreRefused) {
  test::TempDir dir;
  const std::string small = written(dir, true);
  auto entry = [](int i) { return sector(1) + 128 * i; };
  auto state_length = [&](std::string& f, int i, uint16_t length) {
    f[entry(i) + 0x40] = static_cast<char>(length);
    f[entry(i) + 0x41] = static_cast<char>(length >> 8);
  };
  const Damage cases[] = {
      {"as written", small, [](std::string&) {}, true},
      {"the root's name filling its field", small, [&](std::string& f) { state_length(f, 0, 64); }, true},
      {"the root's name 65,535 bytes long", small, [&](std::string& f) { state_length(f, 0, 0xFFFF); },
       false},
      {"the root's name 66 bytes long", small, [&](std::string& f) { state_length(f, 0, 66); }, false},
      // freexl's sector offsets wrap at 32 bits: this names sector 1.
      // A free sector's number: the header's sector, whose bytes at 0x40
      // state a name of 65,535 bytes.
      {"the directory's sector named as free", small,
       [&](std::string& f) {
         put32(f, 0x30, 0xFFFFFFFF);
         f[0x40] = f[0x41] = '\xFF';
       },
       false},
      {"the root's name 66 bytes long, its sector named past 32 bits", small,
       [&](std::string& f) {
         state_length(f, 0, 66);
         put32(f, 0x30, 0x10000001);
       },
       false},
      {"an unused entry before the workbook's", small,
       [&](std::string& f) {
         std::string workbook = f.substr(entry(1), 128);
         f.replace(entry(1), 128, f.substr(entry(2), 128));
         f.replace(entry(2), 128, workbook);
         state_length(f, 1, 0xFFFF);
       },
       false},
      // freexl passes over a workbook's entry of no sector and no size.
      {"an unused entry after a workbook's entry freexl passes over", small,
       [&](std::string& f) {
         put32(f, entry(1) + 0x74, 0xFFFFFFFF);
         put32(f, entry(1) + 0x78, 0xFFFFFFFF);
         state_length(f, 2, 0xFFFF);
       },
       false},
  };
  expect_checked(dir, cases, xls_entry_names_in_bounds);
}

// freexl reads the root entry's mini stream for a workbook stream small
// enough to lie in it, and keeps the memory when a sector of that chain is
// past the file's end or a link names no sector: those files are refused as
// damaged before freexl reads them. A workbook in ordinary sectors makes it
// read no mini stream, so there the same damage opens as before.
TEST(XlsRecords, MiniStreamsPastTheFileAreRefused) {
  test::TempDir dir;
  const std::string large = written(dir, false), small = written(dir, true);
  // The small workbook's mini stream lies on sectors 3 and 4, its last.
  constexpr uint32_t kPast = 0x70;
  const Damage cases[] = {
      {"as written", small, [](std::string&) {}, true},
      {"cut short inside its last sector", small, [](std::string& f) { f.resize(f.size() - 100); }, false},
      {"cut short before it", small, [](std::string& f) { f.resize(sector(2)); }, false},
      {"a link to a sector past the end", small, [](std::string& f) { put32(f, sector(0) + 4 * 3, kPast); },
       false},
      {"a link to a free sector", small, [](std::string& f) { put32(f, sector(0) + 4 * 3, 0xFFFFFFFF); },
       false},
      {"starting past the end", small, [](std::string& f) { put32(f, kRootStart, kPast); }, false},
      // freexl reads the workbook's name up to its NUL.
      {"starting past the end, the workbook's name stated longer", small,
       [](std::string& f) {
         put32(f, kRootStart, kPast);
         f[sector(1) + 128 + 0x40] = 34;
       },
       false},
      {"starting past the end, the workbook in ordinary sectors", large,
       [](std::string& f) {
         put32(f, kRootStart, kPast);
         put32(f, kRootSize, 896);
       },
       true},
  };
  expect_checked(dir, cases, xls_mini_stream_in_file);
}

// freexl makes a sheet's table of cells at each of its DIMENSIONS records
// and keeps the one before: a sheet stating its size twice is refused as
// damaged before freexl reads it; one statement a sheet opens as always.
TEST(XlsRecords, SheetsStatingTheirSizeTwiceAreRefused) {
  test::TempDir dir;
  const std::string flags = xls::boolean(0, 0, true) + xls::error(0, 1, 0x2A),
                    two = xls::boolean(0, 0, false);
  auto book = [&](const std::string& first, const std::string& second) {
    return two_sheets(dir, first, second);
  };
  std::string rows;
  for (uint16_t r = 1; r < 400; ++r) rows += xls::number(r, 0, r);
  const std::string once = book(flags, two), first_twice = book(flags + xls::dimensions(300, 2), two),
                    last_twice = book(flags, xls::dimensions(1, 1) + two),
                    large_twice = book(flags + xls::dimensions(300, 2) + rows, two);
  ASSERT_GT(large_twice.size(), 4096 + 2 * kSector);  // the workbook stream in ordinary sectors
  auto as_written = [](std::string&) {};
  const Damage cases[] = {
      {"once each", once, as_written, true},
      {"twice in the first sheet", first_twice, as_written, false},
      {"twice in the last sheet", last_twice, as_written, false},
      // freexl reads such a stream as far as the file holds it.
      {"twice, in a stream stated larger than the file", large_twice,
       [](std::string& f) { put32(f, sector(1) + 128 + 0x78, static_cast<uint32_t>(f.size() + 4096)); },
       false},
  };
  expect_checked(dir, cases, xls_one_table_a_sheet);
}

// freexl reads a cell record shorter than its fields from the bytes the
// record before left, and a second value for a cell replaces the first
// without freeing it (a date is kept as text): such sheets are refused as
// damaged. The same cell in two sheets is no repeat.
TEST(XlsRecords, CellsCutShortOrStatedTwiceAreRefused) {
  test::TempDir dir;
  const std::string date = xls::number(1, 0, 45356, xls::kDate), two = xls::boolean(0, 0, false);
  const std::string short_number =
      std::string("\x03\x02\x06\x00", 4) + std::string("\x01\x00\x01\x00\x0F\x00", 6);
  const std::string once = two_sheets(dir, date + xls::boolean(0, 0, true), two + date),
                    date_twice = two_sheets(dir, date + date, two),
                    date_then_boolean = two_sheets(dir, date + xls::boolean(1, 0, true), two),
                    cut_short = two_sheets(dir, xls::number(0, 0, 1) + short_number, two);
  auto as_written = [](std::string&) {};
  const Damage cases[] = {
      {"each cell once", once, as_written, true},
      {"a date twice", date_twice, as_written, false},
      {"a date, then a boolean in its cell", date_then_boolean, as_written, false},
      {"a number cut short", cut_short, as_written, false},
  };
  expect_checked(dir, cases, xls_cells_stated_once);
}

// freexl keeps the cells of a sheet the stream ends inside when the workbook
// lists more: a stream that ends before the EOF of each sheet but the last
// is refused as damaged. The last sheet cut short before its EOF opens as
// before.
TEST(XlsRecords, StreamsEndingInsideASheetBeforeTheLastAreRefused) {
  test::TempDir dir;
  const std::string written = two_sheets(dir, xls::boolean(0, 0, true), xls::boolean(0, 0, false));
  // The sheet "Two" is the last BOF of the stream, the first sheet's EOF
  // just before it; from that EOF on, the records are made empty ones.
  const std::string sheet_bof("\x09\x08\x10\x00\x00\x06\x10\x00", 8);
  const size_t first = written.find(sheet_bof), two = written.rfind(sheet_bof);
  const size_t last_eof = written.rfind(std::string("\x0A\x00\x00\x00", 4));
  ASSERT_TRUE(two != std::string::npos && last_eof > two);
  const Damage cases[] = {
      {"as written", written, [](std::string&) {}, true},
      {"ending inside the first", written,
       [&](std::string& f) { f.replace(two - 4, last_eof + 4 - (two - 4), last_eof + 4 - (two - 4), '\0'); },
       false},
      {"ending inside the last", written, [&](std::string& f) { f.replace(last_eof, 4, 4, '\0'); }, true},
      {"ending before the first", written,
       [&](std::string& f) { f.replace(first, last_eof + 4 - first, last_eof + 4 - first, '\0'); }, false},
  };
  expect_checked(dir, cases, xls_sheets_closed);
}

}  // namespace
}  // namespace tarnel::extract
