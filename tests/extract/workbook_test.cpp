// The workbook reader on real .xlsx, .ods and .xls files: sheet order, cell
// types, the used range over the whole sheet, and the caps on hostile files.
#include "extract/workbook.h"
#include "extract/xls_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "temp_dir.h"
#include "xls_writer.h"
#include "zip_writer.h"

namespace tarnel::extract {
namespace {

Workbook open_ok(const std::filesystem::path& p) {
  auto r = Workbook::open(p);
  if (auto* e = std::get_if<WorkbookError>(&r)) ADD_FAILURE() << e->detail;
  return std::move(std::get<Workbook>(r));
}

Sheet sheet_ok(const Workbook& b, size_t i, SheetReadOptions o = {}) {
  auto r = b.read_sheet(i, o);
  if (auto* e = std::get_if<WorkbookError>(&r)) ADD_FAILURE() << e->detail;
  return std::move(std::get<Sheet>(r));
}

// Row texts as "col=text" lists, for compact expectations.
std::vector<std::string> dump(const Sheet& s) {
  std::vector<std::string> out;
  for (const auto& row : s.rows) {
    std::string line = std::to_string(row.row) + ":";
    for (const auto& [col, cell] : row.cells) line += " " + std::to_string(col) + "=" + cell_text(cell);
    out.push_back(line);
  }
  return out;
}

TEST(Workbook, XlsxCellTypesAndSheetOrder) {
  test::TempDir dir;
  auto path = dir / "book.XLSX";
  test::write_zip(path,
                  test::xlsx_members(
                      {{"Data",
                        "<row r=\"2\"><c r=\"C2\" t=\"s\"><v>0</v></c><c r=\"D2\"><v>3.5</v></c>"
                        "<c r=\"E2\" t=\"b\"><v>1</v></c><c r=\"F2\" t=\"e\"><v>#DIV/0!</v></c>"
                        "<c r=\"G2\" t=\"s\"><v>1</v></c><c r=\"H2\"><v>0.1</v></c><c r=\"I2\"><v>42</v></c>"
                        "<c r=\"J2\" s=\"1\"><v>45356</v></c><c r=\"K2\" t=\"inlineStr\"><is><r><t>in</t></r>"
                        "<r><t>line</t></r></is></c><c r=\"L2\" t=\"d\"><v>2024-03-05</v></c>"
                        "<c r=\"M2\"><v>1E+21</v></c><c r=\"N2\"><v>-2.5E-7</v></c></row>"
                        "<row r=\"4\"><c r=\"B4\" t=\"str\"><v>left</v></c><c r=\"Z4\"/></row>"},
                       {"Zweite", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}},
                      {"Name &amp; Co", "  "}));
  auto book = open_ok(path);
  EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Data", "Zweite"}));
  auto s = sheet_ok(book, 0);
  EXPECT_EQ(s.name, "Data");
  EXPECT_FALSE(s.used.empty);
  EXPECT_EQ(s.used.first_row, 1u);
  EXPECT_EQ(s.used.last_row, 3u);
  EXPECT_EQ(s.used.first_col, 1u);  // B4 widens the range to the left
  EXPECT_EQ(s.used.last_col, 13u);
  EXPECT_EQ(dump(s),
            (std::vector<std::string>{
                "1: 2=Name & Co 3=3.5 4=true 5=#DIV/0! 6=   7=0.1 8=42 9=45356 10=inline 11=2024-03-05 "
                "12=1000000000000000000000 13=-0.00000025",
                "3: 1=left"}));
  EXPECT_EQ(dump(sheet_ok(book, 1)), (std::vector<std::string>{"0: 0=1"}));
}

TEST(Workbook, KeptRowsCountFromTheTopButTheRangeSpansAll) {
  test::TempDir dir;
  std::string rows;
  for (int r = 3; r <= 10; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"C" + std::to_string(r) + "\"><v>" +
            std::to_string(r) + "</v></c></row>";
  rows += "<row r=\"50\"><c r=\"A50\"><v>9</v></c></row>";
  test::write_zip(dir / "b.xlsx", test::xlsx_members({{"S", rows}}));
  auto s = sheet_ok(open_ok(dir / "b.xlsx"), 0, {.max_rows = 3});
  EXPECT_EQ(s.used.first_col, 0u);
  EXPECT_EQ(s.used.last_row, 49u);
  EXPECT_EQ(dump(s), (std::vector<std::string>{"2: 2=3", "3: 2=4", "4: 2=5"}));
}

TEST(Workbook, OdsRepeatsTypesAndSpaces) {
  test::TempDir dir;
  std::string table =
      "<table:table table:name=\"Feuille\">"
      "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
      "table:number-columns-repeated=\"3\"/>"
      "</table:table-row>"
      "<table:table-row><table:table-cell/><table:table-cell office:value-type=\"float\" "
      "office:value=\"2.50\">"
      "<text:p>2,50</text:p></table:table-cell><table:table-cell "
      "office:value-type=\"string\"><text:p>a<text:s "
      "text:c=\"2\"/>b</text:p></table:table-cell><table:table-cell office:value-type=\"date\" "
      "office:date-value=\"2024-03-05\"/><table:table-cell office:value-type=\"boolean\" "
      "office:boolean-value=\"false\"/><table:table-cell office:value-type=\"time\" "
      "office:time-value=\"PT01H\"/>"
      "</table:table-row>"
      "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell office:value-type=\"string\" "
      "table:number-columns-repeated=\"2\"><text:p>x</text:p></table:table-cell></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
      "table:number-columns-repeated=\"16384\"/></table:table-row>"
      "</table:table><table:table table:name=\"Zwei\"/>";
  test::write_zip(dir / "b.ods", test::ods_members(table));
  auto book = open_ok(dir / "b.ods");
  EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Feuille", "Zwei"}));
  auto s = sheet_ok(book, 0);
  EXPECT_EQ(dump(s), (std::vector<std::string>{"2: 1=2.5 2=a  b 3=2024-03-05 4=false 5=PT01H", "3: 0=x 1=x",
                                               "4: 0=x 1=x"}));
  EXPECT_EQ(s.used.last_row, 4u);
  EXPECT_TRUE(sheet_ok(book, 1).used.empty);
}

TEST(Workbook, XlsThroughFreexl) {
  const char* fixtures = std::getenv("TARNEL_FIXTURES");
  std::filesystem::path path =
      std::filesystem::path(fixtures ? fixtures : "tests/fixtures") / "extract/book.xls";
  auto book = open_ok(path);
  EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Umsätze", "Second"}));
  // The date cell is the serial day number of 2024-03-05.
  EXPECT_EQ(dump(sheet_ok(book, 0)),
            (std::vector<std::string>{"1: 2=Rechnung 3=3.5 4=42 5=45356", "3: 1=links"}));
}

// freexl gives booleans and error codes as the integers 1 and 0 and leaves
// formula results out; the .xls reader gives them as the other readers do,
// from a small workbook (in the mini stream) and a larger one (in ordinary
// sectors) alike.
TEST(Workbook, XlsBooleansErrorsAndFormulaResults) {
  namespace xls = test::xls;
  test::TempDir dir;
  const std::string cells = xls::boolean(0, 0, true) + xls::boolean(0, 1, false) + xls::number(0, 2, 1) +
                            xls::error(0, 3, 0x2A) + xls::error(0, 4, 0x07) +
                            xls::formula_number(1, 0, 12.5) + xls::formula_boolean(1, 1, true) +
                            xls::formula_error(1, 2, 0x07) + xls::formula_text(1, 3, "Summe f\xFCr M\xE4rz") +
                            xls::formula_number(1, 4, 45356, xls::kDate) + xls::error(1, 5, 0x55);
  std::string many;
  for (uint16_t r = 2; r < 400; ++r) many += xls::number(r, 0, r);
  const std::pair<const char*, xls::Sheet> books[] = {
      {"small.xls", {"Flags", cells, 2, 6}},
      {"large.xls", {"Flags", cells + many, 400, 6}},
  };
  for (const auto& [name, sheet] : books) {
    SCOPED_TRACE(name);
    xls::write(dir / name, {sheet, {"Two", xls::boolean(0, 0, false), 1, 1}});
    auto book = open_ok(dir / name);
    EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Flags", "Two"}));
    auto s = sheet_ok(book, 0);
    auto rows = dump(s);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "0: 0=true 1=false 2=1 3=#N/A 4=#DIV/0!");
    // An error code no reader knows gives no value rather than a number.
    EXPECT_EQ(rows[1], "1: 0=12.5 1=true 2=#DIV/0! 3=Summe f\u00FCr M\u00E4rz 4=45356");
    EXPECT_EQ(s.rows[0].cells[0].second.type, Cell::Type::Boolean);
    EXPECT_EQ(s.rows[0].cells[3].second.type, Cell::Type::Error);
    EXPECT_EQ(s.rows[1].cells[4].second.date_serial, 45356.0);
    EXPECT_EQ(s.rows[1].cells[0].second.date_serial, std::nullopt);
    EXPECT_EQ(rows.size(), std::string(name) == "small.xls" ? 2u : 400u);
    EXPECT_EQ(dump(sheet_ok(book, 1)), (std::vector<std::string>{"0: 0=false"}));
  }
}

// freexl allocates every cell the DIMENSIONS records declare as it opens
// the file: a few kilobytes that declare millions are refused as damaged
// before it does, counted over every sheet the workbook lists (one sheet
// listed 64 times costs 64 tables). Files whose records could fill what
// they declare still open, a sheet with values far apart too.
TEST(Workbook, XlsDeclaringFarMoreCellsThanItsRecordsCouldFillIsRefused) {
  namespace xls = test::xls;
  test::TempDir dir;
  const std::string few = xls::number(0, 0, 1) + xls::number(3, 2, 2);
  std::vector<xls::Sheet> eight(8, {"S", few, 65535, 256});
  for (size_t i = 0; i < eight.size(); ++i) eight[i].name += std::to_string(i);
  std::vector<xls::Sheet> many_narrow(64, {"", few, 65535, 16});
  std::vector<xls::Sheet> listed;
  for (int i = 0; i < 64; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%02d", i);
    many_narrow[i].name = name;
    listed.push_back({name, few, i == 0 ? uint16_t(60000) : uint16_t(4), 16});
  }
  std::string dense;
  for (uint16_t r = 0; r < 65535; ++r) dense += xls::number(r, 0, r) + xls::number(r, 19, r);
  struct Case {
    const char* name;
    std::vector<xls::Sheet> sheets;
    bool opens;
  };
  const Case cases[] = {
      {"one sheet of 65535 x 256", {{"S", few, 65535, 256}}, false},
      {"eight of them", eight, false},
      {"64 sheets of 65535 x 16", many_narrow, false},
      {"values far apart", {{"S", few + xls::number(60000, 15, 3), 60001, 16}}, true},
      {"65535 rows of 20 columns, two values a row", {{"S", dense, 65535, 20}}, true},
      {"one large sheet among small ones", listed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xls::write(dir / "book.xls", c.sheets);
    auto r = Workbook::open(dir / "book.xls");
    if (c.opens) {
      EXPECT_TRUE(std::holds_alternative<Workbook>(r)) << std::get<WorkbookError>(r).detail;
      continue;
    }
    auto* e = std::get_if<WorkbookError>(&r);
    EXPECT_TRUE(e && e->kind == WorkbookError::Kind::NotWorkbook);
  }
  // The last workbook with every sheet's BOUNDSHEET record pointing at the
  // large first sheet (the stream lies in consecutive sectors, so its
  // offsets are the file's less the header). freexl happens to refuse this
  // one itself, so the count is asked directly.
  std::string file = test::read_file(dir / "book.xls");
  EXPECT_TRUE(xls_cells_in_proportion(file));
  const size_t first = file.find(std::string("\x03\0S00", 5));
  ASSERT_NE(first, std::string::npos);
  const std::string start = file.substr(first - 6, 4);
  for (int i = 1; i < 64; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%02d", i);
    const size_t at = file.find(std::string("\x03\0", 2) + name);
    ASSERT_NE(at, std::string::npos);
    file.replace(at - 6, 4, start);
  }
  EXPECT_FALSE(xls_cells_in_proportion(file));
}

TEST(Workbook, ReadingStopsPastTheCellLimit) {
  test::TempDir dir;
  std::string rows;
  for (int r = 1; r <= 3; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c><c r=\"B" +
            std::to_string(r) + "\"><v>2</v></c></row>";
  test::write_zip(dir / "six.xlsx", test::xlsx_members({{"S", rows}}));
  test::write_zip(
      dir / "six.ods",
      test::ods_members("<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"2\">"
                        "<table:table-cell office:value-type=\"float\" office:value=\"1\" "
                        "table:number-columns-repeated=\"3\"/></table:table-row></table:table>"));
  const char* fixtures = std::getenv("TARNEL_FIXTURES");
  const auto xls = std::filesystem::path(fixtures ? fixtures : "tests/fixtures") / "extract/book.xls";
  const std::pair<std::filesystem::path, uint64_t> cases[] = {
      {dir / "six.xlsx", 6}, {dir / "six.ods", 6}, {xls, 5}};
  for (const auto& [path, cells] : cases) {
    SCOPED_TRACE(path.filename().string());
    auto book = open_ok(path);
    EXPECT_TRUE(std::holds_alternative<Sheet>(book.read_sheet(0, {.max_cells = cells})));
    auto over = book.read_sheet(0, {.max_cells = cells - 1});
    ASSERT_TRUE(std::holds_alternative<WorkbookError>(over));
    EXPECT_EQ(std::get<WorkbookError>(over).kind, WorkbookError::Kind::TooManyCells);
  }
}

// A row repeated past the kept rows still widens the used range and counts
// every repeat against the cell limit (without building the rows).
TEST(Workbook, OdsRepeatsPastTheKeptRowsCount) {
  test::TempDir dir;
  test::write_zip(dir / "long.ods",
                  test::ods_members(
                      "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"100000\">"
                      "<table:table-cell office:value-type=\"float\" office:value=\"1\" "
                      "table:number-columns-repeated=\"3\"/></table:table-row></table:table>"));
  auto book = open_ok(dir / "long.ods");
  auto s = sheet_ok(book, 0, {.max_rows = 2, .max_cells = 300000});
  EXPECT_EQ(dump(s), (std::vector<std::string>{"0: 0=1 1=1 2=1", "1: 0=1 1=1 2=1"}));
  EXPECT_EQ(s.used.last_row, 99999u);
  EXPECT_EQ(s.used.last_col, 2u);
  auto over = book.read_sheet(0, {.max_rows = 2, .max_cells = 299999});
  ASSERT_TRUE(std::holds_alternative<WorkbookError>(over));
  EXPECT_EQ(std::get<WorkbookError>(over).kind, WorkbookError::Kind::TooManyCells);
}

TEST(Workbook, RefusesWhatIsNoWorkbook) {
  test::TempDir dir;
  test::write_file(dir / "a.xlsx", "not a zip");
  test::write_zip(dir / "b.xlsx", {{"hello.txt", "hi"}});
  test::write_file(dir / "c.xls", "not a compound file");
  test::write_zip(dir / "d.ods", {{"content.xml", "<broken"}});
  test::write_zip(dir / "e.csv", {{"x", "y"}});
  for (auto name : {"a.xlsx", "b.xlsx", "c.xls", "d.ods", "e.csv", "missing.xlsx"}) {
    auto r = Workbook::open(dir / name);
    ASSERT_TRUE(std::holds_alternative<WorkbookError>(r)) << name;
    EXPECT_EQ(std::get<WorkbookError>(r).kind, WorkbookError::Kind::NotWorkbook) << name;
  }
}

TEST(Workbook, NumberTexts) {
  const std::pair<double, const char*> cases[] = {
      {3.0, "3"},
      {3.5, "3.5"},
      {0.1, "0.1"},
      {-0.0, "0"},
      {1234567.0, "1234567"},
      {1e-5, "0.00001"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (auto [v, text] : cases) EXPECT_EQ(number_text(v), text) << v;
}

}  // namespace
}  // namespace tarnel::extract
