// The legacy .xls reader on damaged compound files and workbook streams:
// sector chains that loop, allocation-table sectors named twice, a root
// entry larger than the file, a directory that cannot be followed or holds
// two workbook streams of one name, records cut short, sheets listed where
// none is.
// Each is refused with its reason, and answered in time proportional to the
// file; damage that touches nothing read (a second DIMENSIONS record, a
// cell stated twice, the last sheet cut short before its EOF) opens.
#include "extract/xls_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <span>

#include "documents.h"
#include "extract/workbook.h"
#include "temp_dir.h"
#include "xls_writer.h"

namespace tarnel::extract {
namespace {

namespace xls = test::xls;

constexpr size_t kSector = 512;

void put32(std::string& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(value >> (8 * i));
}

void put16(std::string& file, size_t at, uint16_t value) {
  file[at] = static_cast<char>(value);
  file[at + 1] = static_cast<char>(value >> 8);
}

// Where sector `sid` starts (the header is the first 512 bytes).
constexpr size_t sector(uint32_t sid) {
  return kSector * (sid + 1);
}

// The writer's layout: sector 0 the allocation table, 1 the directory (root
// entry first, then "Workbook"), then the workbook stream or, for a small
// one, the mini table (2) and the mini stream (3 on).
constexpr size_t kRootSize = sector(1) + 0x78, kRootStart = sector(1) + 0x74;
constexpr size_t entry(int i) {
  return sector(1) + 128 * i;
}

std::string written(const test::TempDir& dir, bool small) {
  std::string cells = xls::boolean(0, 0, true) + xls::error(0, 1, 0x2A);
  if (!small)
    for (uint16_t r = 1; r < 400; ++r) cells += xls::number(r, 0, r);
  const auto path = dir / (small ? "small.xls" : "large.xls");
  xls::write(path,
             {{"Flags", cells, small ? uint16_t{1} : uint16_t{400}, 2}, {"Two", xls::boolean(0, 0, false)}});
  return test::read_file(path);
}

// A workbook of the sheets "Flags" and "Two" with these cell records.
std::string two_sheets(const test::TempDir& dir, const std::string& flags, const std::string& two,
                       std::vector<std::string> strings = {}) {
  xls::Book book{{{"Flags", flags, 2, 2}, {"Two", two, 2, 1}}, std::move(strings)};
  xls::write(dir / "written.xls", book);
  return test::read_file(dir / "written.xls");
}

// A written file, the damage done to it, and whether it opens (or how it
// is refused).
struct Damage {
  const char* what;
  const std::string& file;
  std::function<void(std::string&)> damage;
  bool opens;
  XlsRefusal::Kind refused_as = XlsRefusal::Kind::Damaged;
};

// Each damaged written workbook read, and opened as a workbook: a sound one
// with its two sheets, the others refused (as damaged, unless the case says
// otherwise) with a reason.
void expect_read(const test::TempDir& dir, std::span<const Damage> cases) {
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = c.file;
    c.damage(file);
    const auto read = XlsRecords::read(file);
    EXPECT_EQ(std::holds_alternative<XlsRecords>(read), c.opens);
    test::write_file(dir / "book.xls", file);
    auto opened = Workbook::open(dir / "book.xls");
    if (!c.opens) {
      auto* e = std::get_if<WorkbookError>(&opened);
      ASSERT_TRUE(e);
      const auto& refusal = std::get<XlsRefusal>(read);
      EXPECT_EQ(refusal.kind, c.refused_as);
      EXPECT_EQ(e->kind, c.refused_as == XlsRefusal::Kind::Encrypted ? WorkbookError::Kind::Encrypted
                                                                     : WorkbookError::Kind::NotWorkbook);
      EXPECT_FALSE(refusal.why.empty());
      EXPECT_EQ(e->detail, refusal.why);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Workbook>(opened)) << std::get<WorkbookError>(opened).detail;
    const Workbook& book = std::get<Workbook>(opened);
    EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Flags", "Two"}));
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(std::holds_alternative<Sheet>(book.read_sheet(i)));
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
      {"cut short before its last sector", large, [](std::string& f) { f.resize(f.size() - 600); }, false},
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
      {"a mini stream on a free sector", small,
       [](std::string& f) { put32(f, sector(0) + 4 * 3, 0xFFFFFFFF); }, false},
      {"a workbook stream stated larger than the file", large,
       [](std::string& f) { put32(f, entry(1) + 0x78, static_cast<uint32_t>(f.size() + 4096)); }, false},
  };
  expect_read(dir, cases);
}

// The directory is followed as a tree from the root: the workbook stream at
// its top, known by its name as the entry states it ("Workbook" where a
// "Book" stands beside it). A tree that loops or names an entry past the
// directory, a name past its 64-byte field or one whose stated length
// disagrees with its characters, and two streams of one workbook name, are
// refused: a reader that guessed could take another stream than the one
// meant.
TEST(XlsRecords, DirectoriesThatCannotBeFollowedAreRefused) {
  test::TempDir dir;
  const std::string small = written(dir, true);
  auto state_length = [](std::string& f, int i, uint16_t length) { put16(f, entry(i) + 0x40, length); };
  xls::Book both{{{"Flags", xls::boolean(0, 0, true), 1, 1}, {"Two", xls::boolean(0, 0, false)}}};
  both.second_stream = "Book";
  xls::write(dir / "both.xls", both);
  const std::string two_streams = test::read_file(dir / "both.xls");
  auto same_name = [&](bool biff5, const char* name) {
    xls::Book book = both;
    book.biff5 = biff5;
    book.second_stream = name;
    xls::write(dir / "same.xls", book);
    return test::read_file(dir / "same.xls");
  };
  const std::string two_workbooks = same_name(false, "WORKBOOK"), two_books = same_name(true, "Book");
  const Damage cases[] = {
      {"as written", small, [](std::string&) {}, true},
      {"the root's name filling its field", small, [&](std::string& f) { state_length(f, 0, 64); }, true},
      {"the workbook's name stated 66 bytes long", small, [&](std::string& f) { state_length(f, 1, 66); },
       false},
      {"the workbook's name stated 65,535 bytes long", small,
       [&](std::string& f) { state_length(f, 1, 0xFFFF); }, false},
      {"the workbook's name stated shorter than it is", small,
       [&](std::string& f) { state_length(f, 1, 10); }, false},
      {"the workbook's name stated longer than it is", small, [&](std::string& f) { state_length(f, 1, 34); },
       false},
      {"a tree that goes round to the workbook again", small,
       [](std::string& f) { put32(f, entry(1) + 0x48, 1); }, false},
      {"a tree naming an entry past the directory", small,
       [](std::string& f) { put32(f, entry(1) + 0x48, 40); }, false},
      {"the workbook's entry out of the tree", small,
       [](std::string& f) { put32(f, entry(0) + 0x4C, 0xFFFFFFFF); }, false},
      {"both a Book and a Workbook stream", two_streams, [](std::string&) {}, true},
      {"two Workbook streams", two_workbooks, [](std::string&) {}, false},
      {"two Book streams", two_books, [](std::string&) {}, false},
      {"the Book stream out of the tree", two_streams,
       [](std::string& f) { put32(f, entry(1) + 0x48, 0xFFFFFFFF); }, true},
  };
  expect_read(dir, cases);
}

// Excel's save for 97-2003 and 5.0/95 holds the workbook twice, a BIFF5
// "Book" and a BIFF8 "Workbook" stream: the BIFF8 one is read, whichever
// stands first in the directory, in the mini stream or in ordinary sectors.
TEST(XlsRecords, BothSavesReadTheirBiff8Stream) {
  test::TempDir dir;
  std::string rows;
  for (uint16_t r = 1; r < 400; ++r) rows += xls::number(r, 1, r);
  struct Case {
    const char* what;
    bool biff8_first;
    bool large;
  };
  const Case cases[] = {
      {"Workbook, then Book", true, false},
      {"Book, then Workbook", false, false},
      {"both in ordinary sectors", true, true},
      {"Book first, both in ordinary sectors", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string more = c.large ? rows : "";
    const xls::Book biff8{{{"Neu", xls::label(0, 0, "acht") + more, 400, 2}}};
    xls::Book biff5{{{"Alt", xls::label(0, 0, "f\xFCnf", true) + more, 400, 2}}};
    biff5.biff5 = true;
    xls::Book both = c.biff8_first ? biff8 : biff5;
    both.second_stream = c.biff8_first ? "Book" : "Workbook";
    both.second_book = {c.biff8_first ? biff5 : biff8};
    xls::write(dir / "both.xls", both);
    auto read = XlsRecords::read(test::read_file(dir / "both.xls"));
    ASSERT_TRUE(std::holds_alternative<XlsRecords>(read)) << std::get<XlsRefusal>(read).why;
    const auto& records = std::get<XlsRecords>(read);
    EXPECT_EQ(records.sheet_names(), std::vector<std::string>{"Neu"});
    const auto cells = records.sheet_cells(0, 1000);
    ASSERT_EQ(cells.size(), c.large ? 400u : 1u);
    EXPECT_EQ(cell_text(cells[0].cell), "acht");
  }
}

// The fixture: a written workbook padded to 56 KiB whose one table sector is
// listed 112 times (through a list sector that goes on to itself), with the
// root entry's mini stream on a sector chained to itself and sized far past
// the file. It is refused at once rather than after walking the loop over a
// hundred times the file's size; grown to 4 MiB in the same way, too.
TEST(XlsRecords, LoopingChainsAnswerAtOnce) {
  const auto fixture = test::fixtures_dir() / "extract/looping-chain.xls";
  const std::string bytes = test::read_file(fixture);
  ASSERT_EQ(bytes.size(), 56u * 1024);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::holds_alternative<XlsRefusal>(XlsRecords::read(bytes)));
  auto opened = Workbook::open(fixture);
  ASSERT_TRUE(std::holds_alternative<WorkbookError>(opened));
  EXPECT_EQ(std::get<WorkbookError>(opened).kind, WorkbookError::Kind::NotWorkbook);

  // The same damage over 8,192 sectors: every one of them named as the table
  // sector.
  std::string grown = bytes;
  grown.resize(4u << 20, '\xFF');
  put32(grown, 0x2C, static_cast<uint32_t>(grown.size() / kSector));
  EXPECT_TRUE(std::holds_alternative<XlsRefusal>(XlsRecords::read(grown)));
  // A walk that followed the loop would not end; a bound this wide only
  // tells a hang from a busy machine (or a sanitizer build).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Every record of a worksheet is checked against its own length, and the
// sheets against the list of the globals. Records the reader never takes a
// value from as they stand (a second DIMENSIONS record, the value of a cell
// given twice, a chart's records) open as they are.
TEST(XlsRecords, RecordsThatDoNotAddUpAreRefused) {
  test::TempDir dir;
  const std::string flags = xls::boolean(0, 0, true) + xls::error(0, 1, 0x2A),
                    two = xls::boolean(0, 0, false);
  const std::string short_number =
      std::string("\x03\x02\x06\x00", 4) + std::string("\x01\x00\x01\x00\x0F\x00", 6);
  const std::string date = xls::number(1, 0, 45356, xls::kDate);
  const std::string once = two_sheets(dir, flags, two),
                    twice = two_sheets(dir, flags + xls::dimensions(300, 2), two),
                    cut_short = two_sheets(dir, xls::number(0, 0, 1) + short_number, two),
                    date_twice = two_sheets(dir, date + xls::boolean(1, 0, true), two + date),
                    no_string = two_sheets(dir, xls::label_sst(0, 0, 1), two, {"only one"}),
                    // A MULRK whose last column says one more value than it holds.
      row_short = two_sheets(dir, xls::mul_rk(0, 0, {1, 2}).replace(20, 2, "\x02\x00", 2) + flags, two),
                    // A LABEL of nine characters holding one.
      label_short = two_sheets(dir, std::string("\x04\x02\x0A\x00\0\0\0\0\x0F\0\x09\0\0x", 14), two),
                    encrypted = two_sheets(dir, flags, two);
  // The sheet "Two" is the last BOF of the stream, the first sheet's EOF
  // just before it; from that EOF on, the records are made empty ones.
  const std::string sheet_bof("\x09\x08\x10\x00\x00\x06\x10\x00", 8);
  const size_t first = once.find(sheet_bof), second = once.rfind(sheet_bof);
  const size_t last_eof = once.rfind(std::string("\x0A\x00\x00\x00", 4));
  ASSERT_TRUE(second != std::string::npos && last_eof > second);
  // The globals' EOF: just before the first sheet's BOF.
  const size_t globals_eof = first - 4;
  const Damage cases[] = {
      {"as written", once, [](std::string&) {}, true},
      {"a sheet stating its size twice", twice, [](std::string&) {}, true},
      {"a cell stated twice", date_twice, [](std::string&) {}, true},
      {"ending inside the last sheet", once, [&](std::string& f) { f.replace(last_eof, 4, 4, '\0'); }, true},
      {"a number cut short", cut_short, [](std::string&) {}, false},
      {"a row of numbers cut short", row_short, [](std::string&) {}, false},
      {"a text cut short", label_short, [](std::string&) {}, false},
      {"a shared string that is not there", no_string, [](std::string&) {}, false},
      {"ending inside the first sheet", once,
       [&](std::string& f) {
         f.replace(second - 4, last_eof + 4 - (second - 4), last_eof + 4 - (second - 4), '\0');
       },
       false},
      {"ending before the first sheet", once,
       [&](std::string& f) { f.replace(first, last_eof + 4 - first, last_eof + 4 - first, '\0'); }, false},
      {"ending inside the globals", once,
       [&](std::string& f) {
         f.replace(globals_eof, last_eof + 4 - globals_eof, last_eof + 4 - globals_eof, '\0');
       },
       false},
      // FILEPASS in the place of the globals' EOF, its length the bytes to
      // the stream's end.
      {"encrypted", encrypted,
       [&](std::string& f) {
         put16(f, globals_eof, 0x002F);
         put16(f, globals_eof + 2, static_cast<uint16_t>(last_eof - globals_eof));
       },
       false, XlsRefusal::Kind::Encrypted},
      {"the second sheet listed where the first is", once,
       [&](std::string& f) {
         const size_t listed = f.find(std::string("\x03\x00Two", 5));
         ASSERT_NE(listed, std::string::npos);
         put32(f, listed - 6, static_cast<uint32_t>(first - sector(3)));
       },
       false},
      {"the second sheet listed in the first", once,
       [&](std::string& f) {
         const size_t listed = f.find(std::string("\x03\x00Two", 5));
         put32(f, listed - 6, static_cast<uint32_t>(first + 20 - sector(3)));
       },
       false},
  };
  expect_read(dir, cases);
}

}  // namespace
}  // namespace tarnel::extract
