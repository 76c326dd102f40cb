// Writing XLSX workbooks: sheet names, cell types, date formats and limits;
// the files are checked with `unzip -t` and read back by our workbook reader.
#include <gtest/gtest.h>

#include <limits>

#include "convert/table.h"
#include "extract/workbook.h"
#include "temp_dir.h"
#include "tools.h"
#include "zip_writer.h"

namespace tarnel::convert {
namespace {

using C = TableCell;
using testing::run;
using testing::save;

TEST(SheetNames, CleanedAndMadeUnique) {
  struct Case {
    std::vector<std::string> given, chosen;
  } cases[] = {
      {{"Q1/Q2 [final]"}, {"Q1Q2 final"}},
      {{"'Budget'", "   ", "''"}, {"Budget", "Sheet", "Sheet (2)"}},
      {{"Data", "DATA", "data"}, {"Data", "DATA (2)", "data (3)"}},
      {{"", ""}, {"Sheet", "Sheet (2)"}},
      {{"  'a:b*c?' "}, {"abc"}},
      {{std::string(40, 'x'), std::string(40, 'x')}, {std::string(31, 'x'), std::string(27, 'x') + " (2)"}},
      // An external link's sheet: cut, then trimmed of the apostrophe the
      // cut ends in; the next of the same start is told apart.
      {{"'file:///C:/Data/Report/Sales-2024.XLSX'#Sheet1", "'file:///C:/Data/Report/Sales-2024.XLSX'#Sheet2"},
       {"fileCDataReportSales-2024.XLSX", "fileCDataReportSales-2024.X (2)"}},
      {{"Ünïcødé-Näme-that-is-longer-than-31", "ünïcødé-näme-that-is-longer-than-31"},
       {"Ünïcødé-Näme-that-is-longer-tha", "ünïcødé-näme-that-is-longer-tha"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> taken, chosen;
    for (const auto& g : c.given) chosen.push_back(clean_sheet_name(g, taken));
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(taken, c.chosen);
  }
  EXPECT_EQ(default_sheet_label(), "Sheet");
}

// Every number reads back as the double written, those that need all 17
// significant digits too, dates alike; a NaN or an infinity, which no
// workbook holds, leaves its cell empty rather than write "NAN".
TEST(WriteXlsx, NumbersReadBackExactly) {
  test::TempDir dir;
  const double exact[] = {
      0.1 + 0.2,          1.0 / 3, 2.0 / 3 * 1e-300, 123456789.12345679, -9007199254740993.0,
      45306.123456789012, 5e-324};
  std::vector<TableCell> row;
  for (double x : exact) row.push_back(C::number(x));
  row.push_back(C::date_time(45306.1234567890123, true));
  row.push_back(C::number(std::numeric_limits<double>::quiet_NaN()));
  row.push_back(C::number(-std::numeric_limits<double>::infinity()));
  row.push_back(C::text("after"));
  auto bytes = write_xlsx({{"S", {row, {C::number(1.5)}}}, {"Plain", {{C::number(2.25)}}}});
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  save(dir / "n.xlsx", *bytes);
  auto zip = run("unzip -p " + (dir / "n.xlsx").string() + " xl/worksheets/sheet1.xml");
  EXPECT_EQ(zip.out.find("NAN"), std::string::npos) << zip.out;
  EXPECT_EQ(zip.out.find("INF"), std::string::npos) << zip.out;
  auto opened = extract::Workbook::open(dir / "n.xlsx");
  ASSERT_TRUE(std::holds_alternative<extract::Workbook>(opened));
  auto& book = std::get<extract::Workbook>(opened);
  auto sheet = book.read_sheet(0);
  ASSERT_TRUE(std::holds_alternative<extract::Sheet>(sheet));
  const auto& cells = std::get<extract::Sheet>(sheet).rows.at(0).cells;
  ASSERT_EQ(cells.size(), std::size(exact) + 2);
  for (size_t i = 0; i < std::size(exact); ++i) EXPECT_EQ(cells[i].second.number, exact[i]) << i;
  EXPECT_EQ(cells[std::size(exact)].second.number, 45306.1234567890123);
  EXPECT_EQ(cells.back().first, row.size() - 1);
  EXPECT_EQ(cells.back().second.text, "after");
  auto plain = book.read_sheet(1);
  ASSERT_TRUE(std::holds_alternative<extract::Sheet>(plain));
  EXPECT_EQ(std::get<extract::Sheet>(plain).rows.at(0).cells.at(0).second.number, 2.25);
}

TEST(WriteXlsx, RoundTripThroughTheReader) {
  test::TempDir dir;
  std::vector<TableSheet> sheets{
      {"Data",
       {{},
        {C::text("name"), C::number(12.5), C::boolean(true), C::empty(), C::date_time(45306.5625, true)},
        {C::text("\xF0\x9F\x98\x80 emoji"), C::number(-3), C::boolean(false), C::text("x"),
         C::date_time(45306, false), C::text(std::string("before\0after", 12))}}},
      {"data", {{C::text("second")}}},
  };
  auto bytes = write_xlsx(sheets);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  auto path = dir / "book.xlsx";
  save(path, *bytes);
  auto zip = run("unzip -t " + path.string());
  EXPECT_EQ(zip.status, 0) << zip.out;
  EXPECT_NE(zip.out.find("No errors detected"), std::string::npos);

  auto opened = extract::Workbook::open(path);
  ASSERT_TRUE(std::holds_alternative<extract::Workbook>(opened));
  auto& book = std::get<extract::Workbook>(opened);
  EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Data", "data (2)"}));
  auto read = book.read_sheet(0);
  ASSERT_TRUE(std::holds_alternative<extract::Sheet>(read));
  const auto& sheet = std::get<extract::Sheet>(read);
  // The leading row without cells leaves row 1 empty.
  EXPECT_EQ(sheet.used.first_row, 1u);
  EXPECT_EQ(sheet.used.last_row, 2u);
  ASSERT_EQ(sheet.rows.size(), 2u);
  const auto& r1 = sheet.rows[0].cells;
  ASSERT_EQ(r1.size(), 4u);  // the Empty cell stays absent
  EXPECT_EQ(r1[0].second.text, "name");
  EXPECT_EQ(r1[1].second.number, 12.5);
  EXPECT_EQ(r1[2].second.type, extract::Cell::Type::Boolean);
  EXPECT_TRUE(r1[2].second.boolean);
  EXPECT_EQ(r1[3].first, 4u);
  EXPECT_EQ(r1[3].second.number, 45306.5625);
  EXPECT_EQ(sheet.rows[1].cells[0].second.text, "\xF0\x9F\x98\x80 emoji");
  // A NUL inside a text does not cut it off.
  ASSERT_EQ(sheet.rows[1].cells.size(), 6u);
  EXPECT_EQ(sheet.rows[1].cells[5].second.text,
            "before\xEF\xBF\xBD"
            "after");

  // The two date formats are in the styles; the cells point at them.
  auto styles = run("unzip -p " + path.string() + " xl/styles.xml").out;
  EXPECT_NE(styles.find("formatCode=\"yyyy-mm-dd hh:mm\""), std::string::npos) << styles;
  EXPECT_NE(styles.find("formatCode=\"yyyy-mm-dd\""), std::string::npos);
}

// A workbook whose texts are stored in ISO-8859-1 converts to one that
// opens, with the texts as written.
TEST(WriteXlsx, TextsOfAnotherEncodingConvertToAWorkbookThatOpens) {
  test::TempDir dir;
  auto members = test::xlsx_members({{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"}});
  for (auto& [name, content] : members)
    if (name == "xl/sharedStrings.xml")
      content =
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><sst "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>M\xFCller</t></si></"
          "sst>";
  test::write_zip(dir / "latin.xlsm", members);
  auto file = platform::open_for_parsing(dir / "latin.xlsm");
  ASSERT_TRUE(file.ok());
  auto table = read_table_here(*file, std::nullopt);
  ASSERT_TRUE(table.ok()) << table.error().message();
  auto bytes = write_xlsx(*table);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  save(dir / "out.xlsx", *bytes);
  auto opened = extract::Workbook::open(dir / "out.xlsx");
  ASSERT_TRUE(std::holds_alternative<extract::Workbook>(opened));
  auto read = std::get<extract::Workbook>(opened).read_sheet(0);
  ASSERT_TRUE(std::holds_alternative<extract::Sheet>(read));
  const auto& sheet = std::get<extract::Sheet>(read);
  ASSERT_EQ(sheet.rows.size(), 1u);
  EXPECT_EQ(sheet.rows[0].cells[0].second.text, "M\u00FCller");
}

TEST(WriteXlsx, ExcelLimits) {
  auto empty_rows = [](size_t n) {
    TableRows rows;
    for (size_t i = 0; i < n; ++i) rows.add_row(0);
    return rows;
  };
  struct Case {
    std::vector<TableSheet> sheets;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back(
      {{{"wide", {std::vector<TableCell>(16385, C::number(1))}}}, "The spreadsheet is too large for Excel."});
  cases.push_back(
      {{{"ok", {{C::text("a")}}}, {"tall", empty_rows(1048577)}}, "The spreadsheet is too large for Excel."});
  cases.push_back({{{"long", {{C::text(std::string(40000, 'a'))}}}},
                   "Couldn't save the spreadsheet: String exceeds Excel's limit of 32,767 characters."});
  // 16,384 characters outside the BMP are 32,768 UTF-16 units: one too many.
  std::string astral;
  for (int i = 0; i < 16384; ++i) astral += "\xF0\x9F\x98\x80";
  cases.push_back({{{"astral", {{C::text(astral)}}}},
                   "Couldn't save the spreadsheet: String exceeds Excel's limit of 32,767 characters."});
  for (const auto& c : cases) {
    auto r = write_xlsx(c.sheets);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Exactly at the limits is fine.
  EXPECT_TRUE(
      write_xlsx({{"edge", {std::vector<TableCell>(16384, C::empty()), {C::text(std::string(32767, 'b'))}}}})
          .ok());
  EXPECT_TRUE(write_xlsx({{"tall", empty_rows(1048576)}}).ok());
}

}  // namespace
}  // namespace tarnel::convert
