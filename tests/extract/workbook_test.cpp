// The workbook reader on real .xlsx, .ods and .xls files: sheet order, cell
// types, the used range over the whole sheet, and the caps on hostile files.
#include "extract/workbook.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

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

// `utf8` in the encoding ICU knows as `encoding`.
std::string encoded(std::string_view utf8, const char* encoding) {
  UErrorCode err = U_ZERO_ERROR;
  std::string out(utf8.size() * 4 + 8, '\0');
  const int32_t n = ucnv_convert(encoding, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                 static_cast<int32_t>(utf8.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err)) << encoding;
  out.resize(U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
  return out;
}

// `members` with the member `name` given `bytes`.
test::ZipMembers replaced(test::ZipMembers members, const std::string& name, std::string bytes) {
  for (auto& [member, content] : members)
    if (member == name) content = std::move(bytes);
  return members;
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

TEST(Workbook, XlsWrittenByATool) {
  const char* fixtures = std::getenv("TARNEL_FIXTURES");
  std::filesystem::path path =
      std::filesystem::path(fixtures ? fixtures : "tests/fixtures") / "extract/book.xls";
  auto book = open_ok(path);
  EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Umsätze", "Second"}));
  // The date cell is the serial day number of 2024-03-05.
  EXPECT_EQ(dump(sheet_ok(book, 0)),
            (std::vector<std::string>{"1: 2=Rechnung 3=3.5 4=42 5=45356", "3: 1=links"}));
}

// Booleans, error codes and formula results as the other readers give
// them (FORMULA records of BIFF3's and BIFF4's numbers too), from a small workbook (in
// the mini stream) and a larger one (in ordinary sectors) alike; a number
// past 2^53 as its shortest decimal.
TEST(Workbook, XlsBooleansErrorsAndFormulaResults) {
  namespace xls = test::xls;
  test::TempDir dir;
  const std::string cells =
      xls::boolean(0, 0, true) + xls::boolean(0, 1, false) + xls::number(0, 2, 1) + xls::error(0, 3, 0x2A) +
      xls::error(0, 4, 0x07) + xls::formula_number(1, 0, 12.5) + xls::formula_boolean(1, 1, true) +
      xls::formula_error(1, 2, 0x07) + xls::formula_text(1, 3, "Summe f\xFCr M\xE4rz") +
      xls::formula_number(1, 4, 45356, xls::kDate) + xls::error(1, 5, 0x55) +
      xls::number(0, 5, 1.23456789e22) + xls::older_formula(xls::formula_number(2, 0, 7.25), 0x0206) +
      xls::older_formula(xls::formula_text(2, 1, "alt"), 0x0206) +
      xls::older_formula(xls::formula_number(2, 2, -3), 0x0406) +
      xls::older_formula(xls::formula_text(2, 3, "vier"), 0x0406);
  std::string many;
  for (uint16_t r = 3; r < 400; ++r) many += xls::number(r, 0, r);
  const std::pair<const char*, xls::Sheet> books[] = {
      {"small.xls", {"Flags", cells, 3, 6}},
      {"large.xls", {"Flags", cells + many, 400, 6}},
  };
  for (const auto& [name, sheet] : books) {
    SCOPED_TRACE(name);
    xls::write(dir / name, {sheet, {"Two", xls::boolean(0, 0, false), 1, 1}});
    auto book = open_ok(dir / name);
    EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Flags", "Two"}));
    auto s = sheet_ok(book, 0);
    auto rows = dump(s);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "0: 0=true 1=false 2=1 3=#N/A 4=#DIV/0! 5=12345678900000000000000");
    // An error code no reader knows gives no value rather than a number.
    EXPECT_EQ(rows[1], "1: 0=12.5 1=true 2=#DIV/0! 3=Summe f\u00FCr M\u00E4rz 4=45356");
    EXPECT_EQ(rows[2], "2: 0=7.25 1=alt 2=-3 3=vier");
    EXPECT_EQ(s.rows[0].cells[0].second.type, Cell::Type::Boolean);
    EXPECT_EQ(s.rows[0].cells[3].second.type, Cell::Type::Error);
    EXPECT_EQ(s.rows[1].cells[4].second.date_serial, 45356.0);
    EXPECT_EQ(s.rows[1].cells[0].second.date_serial, std::nullopt);
    EXPECT_EQ(rows.size(), std::string(name) == "small.xls" ? 3u : 400u);
    EXPECT_EQ(dump(sheet_ok(book, 1)), (std::vector<std::string>{"0: 0=false"}));
  }
}

// A sheet's DIMENSIONS record states the used range, and the reader takes
// it for no more than that: a few kilobytes that declare millions of cells
// open with the cells their records hold, and so does a dense sheet of
// 65,535 rows.
TEST(Workbook, XlsDeclaredSizesCostNothing) {
  namespace xls = test::xls;
  test::TempDir dir;
  const std::string few = xls::number(0, 0, 1) + xls::number(3, 2, 2);
  std::vector<xls::Sheet> eight(8, {"S", few, 65535, 256});
  for (size_t i = 0; i < eight.size(); ++i) eight[i].name += std::to_string(i);
  std::string dense;
  for (uint16_t r = 0; r < 65535; ++r) dense += xls::number(r, 0, r) + xls::number(r, 19, r);
  struct Case {
    const char* name;
    std::vector<xls::Sheet> sheets;
    uint64_t cells;  // of each sheet
  };
  const Case cases[] = {
      {"one sheet of 65535 x 256", {{"S", few, 65535, 256}}, 2},
      {"eight of them", eight, 2},
      {"values far apart", {{"S", few + xls::number(60000, 15, 3), 60001, 16}}, 3},
      {"65535 rows of 20 columns, two values a row", {{"S", dense, 65535, 20}}, 2 * 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xls::write(dir / "book.xls", c.sheets);
    auto book = open_ok(dir / "book.xls");
    ASSERT_EQ(book.sheet_names().size(), c.sheets.size());
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      auto s = sheet_ok(book, i);
      uint64_t cells = 0;
      for (const auto& row : s.rows) cells += row.cells.size();
      EXPECT_EQ(cells, c.cells);
      EXPECT_EQ(s.used.first_row, 0u);
    }
  }
}

// Every kind of value record: shared strings (one of 20,000 characters
// going on over three CONTINUE records, some in UTF-16 with a character
// outside the BMP cut between two of them), LABEL and RSTRING texts, RK
// numbers whole, fractional and divided by 100, a row of them in MULRK,
// blanks holding nothing, a date in an RK, and a 1904 workbook's date
// given in the 1900 system's serials.
TEST(Workbook, XlsEveryKindOfCell) {
  namespace xls = test::xls;
  test::TempDir dir;
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += "0123456789";
  std::string wide_long = std::string(6428, 'a') + "\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC";  // é 😀 €
  const std::vector<std::string> strings{"Rechnung", long_text, "\xE6\x9D\xB1\xE4\xBA\xAC", wide_long,
                                         "M\xC3\xA4rz"};
  const std::string records = xls::label_sst(0, 0, 0) + xls::label_sst(0, 1, 2) + xls::label_sst(0, 2, 4) +
                              xls::label(1, 0,
                                         "Stra\xC3\x9F"
                                         "e") +
                              xls::rstring(1, 1, "fett \xE2\x82\xAC") + xls::rk(2, 0, 42) +
                              xls::rk(2, 1, -7) + xls::rk(2, 2, 2.5) + xls::mul_rk(3, 1, {1, 2.5, 1234567}) +
                              xls::blank(4, 0) + xls::mul_blank(4, 1, 3) + xls::rk(5, 0, 45356, xls::kDate) +
                              xls::label_sst(6, 0, 1) + xls::label_sst(6, 1, 3);
  for (bool date1904 : {false, true}) {
    SCOPED_TRACE(date1904 ? "1904" : "1900");
    xls::Book book{{{"Zellen", records, 7, 4}, {"Leer", ""}}, strings};
    book.date1904 = date1904;
    xls::write(dir / "cells.xls", book);
    auto opened = open_ok(dir / "cells.xls");
    EXPECT_EQ(opened.sheet_names(), (std::vector<std::string>{"Zellen", "Leer"}));
    auto s = sheet_ok(opened, 0);
    const auto rows = dump(s);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], "0: 0=Rechnung 1=\xE6\x9D\xB1\xE4\xBA\xAC 2=M\xC3\xA4rz");
    EXPECT_EQ(rows[1],
              "1: 0=Stra\xC3\x9F"
              "e 1=fett \xE2\x82\xAC");
    EXPECT_EQ(rows[2], "2: 0=42 1=-7 2=2.5");
    EXPECT_EQ(rows[3], "3: 1=1 2=2.5 3=1234567");
    EXPECT_EQ(rows[4], "5: 0=45356");
    EXPECT_EQ(rows[5], "6: 0=" + long_text + " 1=" + wide_long);
    EXPECT_EQ(s.rows[4].cells[0].second.date_serial, date1904 ? 45356.0 + 1462 : 45356.0);
    EXPECT_EQ(s.rows[2].cells[0].second.date_serial, std::nullopt);
    EXPECT_TRUE(sheet_ok(opened, 1).used.empty);
  }
}

// A BIFF5 workbook (a "Book" stream) has its texts in its code page: the
// sheet names and LABEL cells come out as UTF-8, in every code page the
// CODEPAGE record names that ICU has.
TEST(Workbook, XlsBiff5TextsInTheirCodePage) {
  namespace xls = test::xls;
  test::TempDir dir;
  struct Case {
    uint16_t codepage;
    std::string bytes;  // in the code page
    std::string text;
  };
  const Case cases[] = {
      {1252,
       "Gr\xFC\xDF"
       "e \x80",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC"},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {932, "\x93\x8C\x8B\x9E", "\xE6\x9D\xB1\xE4\xBA\xAC"},
      // A row for each code page the CODEPAGE record may name, a word of
      // its script (Korean Johab, 1361, is not in ICU's data).
      {367, "\x50\x6C\x61\x69\x6E", "Plain"},
      {437, "\x43\x61\x66\x82", "Café"},
      {720, "\xEA\xA9\xA5\xA0\x9F", "مرحبا"},
      {737, "\x82\x9C\xA0\xE1", "Γειά"},
      {775, "\xB5\xD8\x75\x6F\x6C\x61\x73", "Ąžuolas"},
      {850, "\x41\xA4\x6F", "Año"},
      {852, "\x9D\xA2\x64\xAB", "Łódź"},
      {855, "\xEA\xE7\xC6", "Жук"},
      {857, "\x49\x9F\x8D\x6B", "Işık"},
      {858, "\xD5\x75\x72\x6F", "€uro"},
      {860, "\x41\x87\x84\x6F", "Ação"},
      {861, "\x8D\xA2\x72", "Þór"},
      {862, "\x99\x8C\x85\x8D", "שלום"},
      {863, "\x90\x6C\x8A\x76\x65", "Élève"},
      {864, "\xA2\xC1", "ﺂﺀ"},
      {865, "\x9D\x6C", "Øl"},
      {866, "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
      {869, "\xA6\x9B\xE5\xD6", "Γάλα"},
      {874, "\xC0\xD2\xC9\xD2\x80", "ภาษา€"},
      {932, "\x93\xFA\x96\x7B", "日本"},
      {936, "\xD6\xD0\xCE\xC4", "中文"},
      {949, "\xC7\xD1\xB1\xB9", "한국"},
      {950, "\xBB\x4F\xC6\x57", "臺灣"},
      {1200, "\x43\x61\x66\xE9", "Café"},
      {1250, "\xA3\x61\x64\x6F\x77\x6E\x6F\x9C\xE6", "Ładowność"},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {1253, "\xC3\xE5\xE9\xDC", "Γειά"},
      {1254, "\x49\xFE\xFD\x6B", "Işık"},
      {1255, "\xF9\xEC\xE5\xED", "שלום"},
      {1256, "\xD3\xE1\xC7\xE3", "سلام"},
      {1257, "\xC0\xFE\x75\x6F\x6C\x61\x73", "Ąžuolas"},
      {1258, "\xD0\xE0", "Đà"},
      {10000, "\x43\x61\x66\x8E", "Café"},
      {10006, "\xA1\xE5\xE9\xC0", "Γειά"},
      {10007, "\x8F\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {10029, "\xFC\x61\x64\x6F\x77\x6E\x6F\xE6\x8D", "Ładowność"},
      {10081, "\x49\xDF\xDD\x6B", "Işık"},
      {32768, "\x43\x61\x66\x8E", "Café"},
      {32769, "\x43\x61\x66\xE9", "Café"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codepage);
    xls::Book book{{{c.bytes, xls::label(0, 0, c.bytes, true) + xls::number(0, 1, 3.5), 1, 2}}};
    book.biff5 = true;
    book.codepage = c.codepage;
    xls::write(dir / "old.xls", book);
    auto opened = open_ok(dir / "old.xls");
    EXPECT_EQ(opened.sheet_names(), (std::vector<std::string>{c.text}));
    EXPECT_EQ(dump(sheet_ok(opened, 0)), (std::vector<std::string>{"0: 0=" + c.text + " 1=3.5"}));
  }
}

// Charts are no sheets of cells: a chart sheet is not listed, and a chart
// drawn on a worksheet is a substream inside the sheet's, whose cached
// series (a cell record a point, row the point and column the series, so
// repeating both) are no cells of the sheet. The data sheets read whole.
TEST(Workbook, XlsChartsArePassedOver) {
  namespace xls = test::xls;
  test::TempDir dir;
  const std::string head = xls::label(0, 0, "Monat") + xls::label(0, 1, "Umsatz"),
                    rest = xls::label(1, 0, "Jan") + xls::number(1, 1, 120) + xls::label(2, 0, "Feb") +
                           xls::number(2, 1, 95.5),
                    data = head + rest;
  std::string series;
  for (uint16_t point = 0; point < 2; ++point)
    for (int round = 0; round < 2; ++round) series += xls::number(point, 0, 100 + point);
  const std::string chart = xls::chart(xls::dimensions(2, 1) + series);
  const std::vector<std::string> expected{"0: 0=Monat 1=Umsatz", "1: 0=Jan 1=120", "2: 0=Feb 1=95.5"};
  struct Case {
    const char* name;
    std::vector<xls::Sheet> sheets;
    std::vector<std::string> names;
  };
  xls::Sheet chart_sheet{"Diagramm", xls::dimensions(2, 1) + series, 1, 1, true};
  const Case cases[] = {
      {"a data sheet and a chart sheet", {{"Daten", data, 3, 2}, chart_sheet}, {"Daten"}},
      {"a chart sheet first", {chart_sheet, {"Daten", data, 3, 2}}, {"Daten"}},
      {"a chart drawn on the sheet", {{"Daten", data + chart, 3, 2}}, {"Daten"}},
      {"a chart drawn between its rows", {{"Daten", head + chart + rest, 3, 2}}, {"Daten"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xls::write(dir / "chart.xls", c.sheets);
    auto book = open_ok(dir / "chart.xls");
    EXPECT_EQ(book.sheet_names(), c.names);
    EXPECT_EQ(dump(sheet_ok(book, 0)), expected);
  }
}

// A cell record of 10 bytes may name a shared string of thousands of
// characters: a sheet whose texts outgrow what its records could hold
// (16 bytes of text a byte of the workbook stream, or 16 MiB in any
// workbook) stops there as unreadable rather than growing without bound.
TEST(Workbook, XlsTextsInProportionToTheFile) {
  namespace xls = test::xls;
  test::TempDir dir;
  const std::string long_text(30000, 'x');
  std::string few, many;
  for (uint16_t r = 0; r < 100; ++r) few += xls::label_sst(r, 0, 0);
  for (uint16_t r = 0; r < 1000; ++r) many += xls::label_sst(r, 0, 0);
  xls::write(dir / "few.xls", xls::Book{{{"S", few, 100, 1}}, {long_text}});
  xls::write(dir / "many.xls", xls::Book{{{"S", many, 1000, 1}}, {long_text}});
  auto sheet = sheet_ok(open_ok(dir / "few.xls"), 0);
  EXPECT_EQ(sheet.rows.size(), 100u);
  auto over = open_ok(dir / "many.xls").read_sheet(0);
  ASSERT_TRUE(std::holds_alternative<WorkbookError>(over));
  EXPECT_EQ(std::get<WorkbookError>(over).kind, WorkbookError::Kind::SheetUnreadable);
}

// A legacy workbook's bound holds for the whole workbook, not for each
// sheet: ten sheets, each naming one shared text of 30,000 characters a
// hundred times (3 MB of text from a few kilobytes). Any one sheet reads,
// and so does one sheet read again and again; read one after another, the
// sixth takes the workbook's texts past 16 MiB and is unreadable, and so is
// every sheet after it. (An .xlsx or .ods keeps what its caller asks for.)
TEST(Workbook, TextsAreBoundedOverTheWholeWorkbook) {
  namespace xls = test::xls;
  test::TempDir dir;
  constexpr int kSheets = 10, kNamings = 100;
  const std::string long_text(30000, 'x');
  xls::Book book{{}, {long_text}};
  std::string sst_cells;
  for (uint16_t r = 0; r < kNamings; ++r) sst_cells += xls::label_sst(r, 0, 0);
  for (int i = 0; i < kSheets; ++i) book.sheets.push_back({"S" + std::to_string(i), sst_cells, kNamings, 1});
  xls::write(dir / "many.xls", book);
  {
    const char* name = "many.xls";
    for (int i = 0; i < kSheets; ++i)
      EXPECT_EQ(sheet_ok(open_ok(dir / name), i).name, "S" + std::to_string(i));
    auto again = open_ok(dir / name);
    for (int round = 0; round < kSheets; ++round) EXPECT_FALSE(sheet_ok(again, 3).rows.empty());
    auto opened = open_ok(dir / name);
    for (int i = 0; i < kSheets; ++i) {
      auto read = opened.read_sheet(i);
      if (i < 5) {
        EXPECT_TRUE(std::holds_alternative<Sheet>(read)) << i;
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<WorkbookError>(read)) << i;
      EXPECT_EQ(std::get<WorkbookError>(read).kind, WorkbookError::Kind::SheetUnreadable);
    }
  }
}

// An encrypted workbook (a FILEPASS record) is refused as one, BIFF5 and
// BIFF8 alike, not as damage.
TEST(Workbook, XlsEncryptedIsRefusedAsSuch) {
  namespace xls = test::xls;
  test::TempDir dir;
  for (bool biff5 : {false, true}) {
    SCOPED_TRACE(biff5 ? "BIFF5" : "BIFF8");
    xls::Book book{{{"Geheim", xls::number(0, 0, 1), 1, 1}}};
    book.biff5 = biff5;
    book.encrypted = true;
    xls::write(dir / "locked.xls", book);
    auto r = Workbook::open(dir / "locked.xls");
    ASSERT_TRUE(std::holds_alternative<WorkbookError>(r));
    EXPECT_EQ(std::get<WorkbookError>(r).kind, WorkbookError::Kind::Encrypted);
  }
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

// Row groups, header rows and row lists nest as deep as a file says, a
// million levels in a few hundred kilobytes: the rows inside are read in
// document order at any depth, without the depth costing stack.
TEST(Workbook, OdsRowGroupsNestedAnyDepthAreReadInOrder) {
  auto row = [](const std::string& text) {
    return "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" + text +
           "</text:p></table:table-cell></table:table-row>";
  };
  const std::string group = "<table:table-row-group>", end_group = "</table:table-row-group>";
  constexpr size_t kDeep = 500'000;
  std::string deep;
  deep.reserve(kDeep * (group.size() + end_group.size()) + 200);
  for (size_t i = 0; i < kDeep; ++i) deep += group;
  deep += row("deep");
  for (size_t i = 0; i < kDeep; ++i) deep += end_group;
  const std::string table = "<table:table table:name=\"S\">" + group + row("a") + end_group +
                            "<table:table-header-rows>" + group + row("b") + end_group + group + end_group +
                            row("c") + "</table:table-header-rows>" + deep + "<table:table-rows>" + row("d") +
                            "</table:table-rows>" + row("e") + "</table:table>";
  test::TempDir dir;
  test::write_zip(dir / "deep.ods", test::ods_members(table));
  auto book = open_ok(dir / "deep.ods");
  EXPECT_EQ(dump(sheet_ok(book, 0)),
            (std::vector<std::string>{"0: 0=a", "1: 0=b", "2: 0=c", "3: 0=deep", "4: 0=d", "5: 0=e"}));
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

// The book, its sheets and their shared strings are the parts the
// package's relationships name, whatever they are called; a macro sheet's
// cells are read as a worksheet's; "_xHHHH_" stands for the character.
TEST(Workbook, XlsxPartsAsThePackageNamesThem) {
  test::TempDir dir;
  auto members = test::xlsx_members(
      {{"Data",
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"str\"><v>x_x000D__x005F_x0041_</v></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>_xD83D__xDE00_ _x0041</t></is></c></row>"},
       {"Macro1", "<row r=\"2\"><c r=\"B2\"><v>7</v></c></row>"}},
      {"line_x000D_\nbreak"});
  for (auto& [name, bytes] : members) {
    if (name == "xl/workbook.xml") name = "xl/workbook10.xml";
    if (name == "xl/_rels/workbook.xml.rels") name = "xl/_rels/workbook10.xml.rels";
    if (name == "_rels/.rels") bytes.replace(bytes.find("xl/workbook.xml"), 15, "xl/workbook10.xml");
    // The second sheet is a macro sheet (its part is sheet1.xml).
    if (name == "xl/worksheets/sheet1.xml") {
      bytes.replace(bytes.find("<worksheet"), 10, "<xm:macrosheet xmlns:xm=\"urn:x\"");
      bytes.replace(bytes.find("</worksheet>"), 12, "</xm:macrosheet>");
    }
  }
  test::write_zip(dir / "book.xlsx", members);
  auto book = open_ok(dir / "book.xlsx");
  ASSERT_EQ(book.sheet_names(), (std::vector<std::string>{"Data", "Macro1"}));
  EXPECT_EQ(dump(sheet_ok(book, 0)),
            (std::vector<std::string>{"0: 0=line\r\nbreak 1=x\r_x0041_ 2=\xF0\x9F\x98\x80 _x0041"}));
  EXPECT_EQ(dump(sheet_ok(book, 1)), (std::vector<std::string>{"1: 1=7"}));
}

// Saved with a password: an .xlsx is a compound file of the encrypted
// package, an .ods's manifest marks its content encrypted. Both are
// Encrypted, not damaged; a compound file named .xlsx that is no such
// package is no workbook.
TEST(Workbook, EncryptedPackagesAreRefusedAsSuch) {
  test::TempDir dir;
  test::xls::write_two_streams(dir / "locked.xlsx", {"EncryptionInfo", std::string(300, '\x04')},
                               {"EncryptedPackage", std::string(9000, '\x77')});
  test::xls::write_two_streams(dir / "other.xlsm", {"Workbook", std::string(600, '\x01')},
                               {"Other", std::string(10, '\x02')});
  auto members = test::ods_members("<table:table table:name=\"S\"/>");
  members.emplace_back(
      "META-INF/manifest.xml",
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"content.xml\"><manifest:encryption-data/>"
      "</manifest:file-entry></manifest:manifest>");
  test::write_zip(dir / "locked.ods", members);
  const std::pair<const char*, WorkbookError::Kind> cases[] = {
      {"locked.xlsx", WorkbookError::Kind::Encrypted},
      {"locked.ods", WorkbookError::Kind::Encrypted},
      {"other.xlsm", WorkbookError::Kind::NotWorkbook},
  };
  for (const auto& [name, kind] : cases) {
    auto r = Workbook::open(dir / name);
    ASSERT_TRUE(std::holds_alternative<WorkbookError>(r)) << name;
    EXPECT_EQ(std::get<WorkbookError>(r).kind, kind) << name;
  }
}

// The kept window is rows and columns from the used range's top left, over
// the whole sheet; a text named by the cells outside it is never built, and
// reading stops where the kept texts would pass max_text, the sheet cut.
TEST(Workbook, KeptColumnsAndTextAreWhatTheCallerKeeps) {
  test::TempDir dir;
  const std::string wide(32000, 'w');
  std::string row1 = "<row r=\"1\">", row2 = "<row r=\"2\"><c r=\"B2\"><v>5</v></c>";
  for (int c = 3; c <= 16384; ++c) {
    std::string col;
    for (int n = c; n > 0; n = (n - 1) / 26) col.insert(col.begin(), char('A' + (n - 1) % 26));
    row1 += "<c r=\"" + col + "1\" t=\"s\"><v>0</v></c>";
  }
  test::write_zip(dir / "wide.xlsx", test::xlsx_members({{"S", row1 + "</row>" + row2 + "</row>"}}, {wide}));
  test::write_zip(dir / "wide.ods",
                  test::ods_members("<table:table table:name=\"S\"><table:table-row><table:table-cell/>"
                                    "<table:table-cell/><table:table-cell office:value-type=\"string\" "
                                    "table:number-columns-repeated=\"16382\"><text:p>" +
                                    wide +
                                    "</text:p></table:table-cell></table:table-row><table:table-row>"
                                    "<table:table-cell/><table:table-cell office:value-type=\"float\" "
                                    "office:value=\"5\"/></table:table-row></table:table>"));
  for (const char* name : {"wide.xlsx", "wide.ods"}) {
    SCOPED_TRACE(name);
    auto book = open_ok(dir / name);
    // Column B, found in the second row, moves the window left: C to AE
    // of the first row stay, the rest of it is passed.
    auto s = sheet_ok(book, 0, {.max_cols = 30, .max_text = 30 * wide.size()});
    EXPECT_FALSE(s.cut);
    EXPECT_EQ(s.used.first_col, 1u);
    EXPECT_EQ(s.used.last_col, 16383u);
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[0].cells.size(), 29u);
    EXPECT_EQ(s.rows[0].cells.back().first, 30u);
    EXPECT_EQ(dump(s)[1], "1: 1=5");
    // Less text kept than the window holds: the start of the sheet, cut
    // inside the text the bound falls in.
    auto cut = sheet_ok(book, 0, {.max_cols = 30, .max_text = 3 * wide.size() + 10});
    EXPECT_TRUE(cut.cut);
    ASSERT_EQ(cut.rows.size(), 1u);
    ASSERT_EQ(cut.rows[0].cells.size(), 4u);
    EXPECT_EQ(cut.rows[0].cells[2].second.text, wide);
    EXPECT_EQ(cut.rows[0].cells[3].second.text, wide.substr(0, 10));
    // A caller that refuses a cut sheet gets none of its cells.
    auto refused = sheet_ok(book, 0, {.max_cols = 30, .max_text = 3 * wide.size() + 10, .keep_cut = false});
    EXPECT_TRUE(refused.cut);
    EXPECT_TRUE(refused.rows.empty());
  }
}

TEST(Workbook, NumberTexts) {
  const std::pair<double, std::string> cases[] = {
      {3.0, "3"},
      {3.5, "3.5"},
      {0.1, "0.1"},
      {-0.0, "0"},
      {1234567.0, "1234567"},
      {1e-5, "0.00001"},
      {0.30000000000000004, "0.30000000000000004"},
      // From 2^53 on, the shortest digits that read back, then zeros: not
      // the binary value's own digits.
      {9007199254740992.0, "9007199254740992"},
      {9007199254740994.0, "9007199254740994"},
      {1e22, "10000000000000000000000"},
      {1.23456789e22, "12345678900000000000000"},
      {-1.23456789e22, "-12345678900000000000000"},
      {-9007199254740993.0 * 4, "-36028797018963970"},
      {1e300, "1" + std::string(300, '0')},
      {-1.7976931348623157e308, "-17976931348623157" + std::string(292, '0')},
  };
  for (auto [v, text] : cases) EXPECT_EQ(number_text(v), text) << v;
}

}  // namespace
}  // namespace tarnel::extract

namespace tarnel::extract {
namespace {

// Every part is read in the encoding it declares or its first bytes show:
// a sheet, its shared strings and an OpenDocument content part alike.
TEST(Workbook, PartsAreReadInTheEncodingTheyDeclare) {
  test::TempDir dir;
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  struct Case {
    const char* encoding;  // ICU's name, for the bytes
    const char* declared;  // in the declaration, or null for none
    const char* mark;      // a byte-order mark put before, or null
  };
  const Case cases[] = {
      {"ISO-8859-1", "ISO-8859-1", nullptr}, {"windows-1252", "windows-1252", nullptr},
      {"UTF-16LE", "UTF-16", "\xFF\xFE"},    {"UTF-16BE", "UTF-16", nullptr},
      {"UTF-32LE", "UTF-32", "\xFF\xFE"},    {"UTF-32BE", "UTF-32", nullptr},
  };
  const std::string text = "M\u00FCller Gr\u00F6\u00DFe";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string decl = std::string("<?xml version=\"1.0\"") +
                             (c.declared ? std::string(" encoding=\"") + c.declared + "\"" : "") + "?>";
    auto part = [&](const std::string& xml) {
      std::string bytes = encoded(decl + xml, c.encoding);
      if (c.mark) {
        // The mark in the part's own byte order: two bytes, or four.
        std::string mark = encoded("\uFEFF", c.encoding);
        bytes = mark + bytes;
      }
      return bytes;
    };
    auto members = test::xlsx_members({{"S", ""}}, {});
    members = replaced(members, "xl/worksheets/sheet1.xml",
                       part("<worksheet xmlns=\"" + ns +
                            "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text +
                            "</t></is></c><c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\"><v>2.5</v></c>"
                            "</row></sheetData></worksheet>"));
    members = replaced(members, "xl/sharedStrings.xml",
                       part("<sst xmlns=\"" + ns + "\"><si><t>" + text + " &amp; Co</t></si></sst>"));
    test::write_zip(dir / "e.xlsx", members);
    auto book = open_ok(dir / "e.xlsx");
    EXPECT_EQ(dump(sheet_ok(book, 0)),
              (std::vector<std::string>{"0: 0=" + text + " 1=" + text + " & Co 2=2.5"}));

    auto ods = test::ods_members(
        "<table:table table:name=\"T\"><table:table-row><table:table-cell "
        "office:value-type=\"string\"><text:p>" +
        text + "</text:p></table:table-cell></table:table-row></table:table>");
    std::string content = ods[1].second;
    content = content.substr(content.find("?>") + 2);
    ods = replaced(ods, "content.xml", part(content));
    test::write_zip(dir / "e.ods", ods);
    auto odf = open_ok(dir / "e.ods");
    EXPECT_EQ(odf.sheet_names(), (std::vector<std::string>{"T"}));
    EXPECT_EQ(dump(sheet_ok(odf, 0)), (std::vector<std::string>{"0: 0=" + text}));
  }
}

// A shared-strings part of millions of entries keeps only those its sheets
// name, each sheet adding what it names to what the sheets before kept.
TEST(Workbook, SharedStringsOfMillionsOfEntriesKeepWhatTheSheetsName) {
  test::TempDir dir;
  constexpr size_t kEntries = 7'000'000;
  std::vector<std::string> shared(kEntries);
  shared[3] = "drei";
  shared[kEntries - 1] = "last";
  shared[kEntries - 2] = "second";
  const std::string last = std::to_string(kEntries - 1), second = std::to_string(kEntries - 2);
  test::write_zip(
      dir / "s.xlsx",
      test::xlsx_members(
          {{"A",
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c><c r=\"B1\" t=\"s\"><v>" + last + "</v></c></row>"},
           {"B", "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>" + second +
                     "</v></c><c r=\"B2\" t=\"s\"><v>5</v></c><c r=\"C2\" t=\"s\"><v>" + last +
                     "</v></c><c r=\"D2\" t=\"s\"><v>" + std::to_string(kEntries) + "</v></c></row>"}},
          shared));
  auto book = open_ok(dir / "s.xlsx");
  EXPECT_EQ(dump(sheet_ok(book, 0)), (std::vector<std::string>{"0: 0=drei 1=last"}));
  EXPECT_EQ(dump(sheet_ok(book, 1)), (std::vector<std::string>{"1: 0=second 2=last"}));
}

}  // namespace
}  // namespace tarnel::extract
