// Which workbook cells the reader takes for dates: .xlsx by the number
// format of the cell's style (built-in ids and custom codes, elapsed time
// excluded, the 1904 date system), .ods dates kept as ISO text, .xls by
// the format of the cell's XF record. The stored value, which text extraction shows, never
// changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "extract/workbook.h"
#include "temp_dir.h"
#include "zip_writer.h"

namespace tarnel::extract {
namespace {

Sheet first_sheet(const std::filesystem::path& path) {
  auto opened = Workbook::open(path);
  if (auto* e = std::get_if<WorkbookError>(&opened)) ADD_FAILURE() << e->detail;
  auto read = std::get<Workbook>(opened).read_sheet(0);
  if (auto* e = std::get_if<WorkbookError>(&read)) ADD_FAILURE() << e->detail;
  return std::move(std::get<Sheet>(read));
}

// The cells of one row, by column.
std::map<uint32_t, Cell> row_cells(const Sheet& sheet, uint32_t row) {
  std::map<uint32_t, Cell> out;
  for (const auto& r : sheet.rows)
    if (r.row == row)
      for (const auto& [col, cell] : r.cells) out[col] = cell;
  return out;
}

std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"')
      out += "&quot;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out;
}

// One case per cell style: a custom format code or a built-in format id.
struct FormatCase {
  std::string code;  // empty: built-in `id`
  uint32_t id;
  bool date;
};

const FormatCase kFormats[] = {
    {"", 0, false},  // General
    {"", 2, false},  // 0.00
    {"", 14, true},
    {"", 18, true},
    {"", 22, true},
    {"", 45, true},
    {"", 47, true},
    {"", 46, false},  // [h]:mm:ss counts elapsed time
    {"dd/mm/yyyy", 0, true},
    {"yyyy-mm-dd hh:mm", 0, true},
    {"h:mm AM/PM", 0, true},
    {"[$-407]mmmm yy;@", 0, true},
    {"[h]:mm", 0, false},
    {"[mm]:ss", 0, false},
    {"0.00\" days\"", 0, false},
    {"[Red]#,##0.00;[Blue]-#,##0.00", 0, false},
    {"#,##0\\h", 0, false},
    {"0_h", 0, false},
    {"0*s", 0, false},
    {"General", 0, false},
    {"0.00E+00", 0, false},
    {"@", 0, false},
};

// A workbook with one style per case, the styles part given its usual name.
test::ZipMembers formats_workbook(bool date1904, const std::string& sheet_data) {
  auto members = test::xlsx_members({{"Dates", sheet_data}});
  std::string num_fmts, xfs;
  uint32_t next_custom = 164;
  for (const auto& f : kFormats) {
    uint32_t id = f.id;
    if (!f.code.empty()) {
      id = next_custom++;
      num_fmts +=
          "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + xml_escape(f.code) + "\"/>";
    }
    xfs += "<xf numFmtId=\"" + std::to_string(id) + "\" fontId=\"0\" applyNumberFormat=\"1\"/>";
  }
  members.emplace_back("xl/styles.xml",
                       "<?xml version=\"1.0\"?><styleSheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts>" +
                           num_fmts + "</numFmts><cellXfs>" + xfs + "</cellXfs></styleSheet>");
  if (date1904)
    for (auto& [name, content] : members)
      if (name == "xl/workbook.xml")
        content.replace(content.find("<sheets>"), 0, "<workbookPr date1904=\"1\"/>");
  return members;
}

TEST(WorkbookDates, XlsxNumberFormatsDecide) {
  test::TempDir dir;
  // Row 1: one number per style, in column order. Row 2: values in a date
  // style that are no numbers, and a number without a style.
  std::string row1 = "<row r=\"1\">";
  for (size_t i = 0; i < std::size(kFormats); ++i)
    row1 += "<c s=\"" + std::to_string(i) + "\"><v>45306.5625</v></c>";
  row1 += "</row>";
  std::string row2 =
      "<row r=\"2\"><c r=\"A2\" s=\"2\" t=\"s\"><v>0</v></c><c r=\"B2\" s=\"2\" t=\"b\"><v>1</v></c>"
      "<c r=\"C2\" s=\"2\" t=\"str\"><v>45306</v></c><c r=\"D2\"><v>45306</v></c>"
      "<c r=\"E2\" s=\"99\"><v>45306</v></c><c r=\"F2\" s=\"2\"><f>TODAY()</f><v>45306</v></c>"
      "<c r=\"G2\" t=\"d\"><v>2024-01-15T13:30:00</v></c><c r=\"H2\" "
      "t=\"d\"><v>2024-01-15+01:00</v></c></row>";
  auto path = dir / "dates.xlsx";
  test::write_zip(path, formats_workbook(false, row1 + row2));
  auto sheet = first_sheet(path);

  auto formatted = row_cells(sheet, 0);
  ASSERT_EQ(formatted.size(), std::size(kFormats));
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    const auto& cell = formatted[i];
    const auto& f = kFormats[i];
    SCOPED_TRACE(f.code.empty() ? "built-in " + std::to_string(f.id) : f.code);
    EXPECT_EQ(cell.date_serial.has_value(), f.date);
    if (f.date) {
      EXPECT_EQ(*cell.date_serial, 45306.5625);
    }
    // What extraction shows stays the stored serial.
    EXPECT_EQ(cell.type, Cell::Type::Number);
    EXPECT_EQ(cell_text(cell), "45306.5625");
  }

  auto others = row_cells(sheet, 1);
  EXPECT_FALSE(others[0].date_serial);        // a shared string in a date style
  EXPECT_FALSE(others[1].date_serial);        // a boolean
  EXPECT_FALSE(others[2].date_serial);        // a formula's text result
  EXPECT_FALSE(others[3].date_serial);        // no style: style 0, General
  EXPECT_FALSE(others[4].date_serial);        // a style the workbook does not have
  EXPECT_EQ(others[5].date_serial, 45306.0);  // a formula's cached date
  // ISO date cells stay their text, for extraction and conversion alike.
  EXPECT_EQ(cell_text(others[6]), "2024-01-15T13:30:00");
  EXPECT_FALSE(others[6].date_serial);
  EXPECT_EQ(cell_text(others[7]), "2024-01-15+01:00");
  EXPECT_FALSE(others[7].date_serial);
}

TEST(WorkbookDates, XlsxIn1904SystemAndWithoutStyles) {
  test::TempDir dir;
  auto path = dir / "mac.xlsx";
  // 43844 days after 1904-01-01 is 2024-01-15, serial 45306 in the 1900 system.
  test::write_zip(
      path,
      formats_workbook(true, "<row r=\"1\"><c s=\"2\"><v>43844.25</v></c><c s=\"7\"><v>1.5</v></c></row>"));
  auto cells = row_cells(first_sheet(path), 0);
  EXPECT_EQ(cells[0].date_serial, 45306.25);
  EXPECT_EQ(cell_text(cells[0]), "43844.25");
  EXPECT_FALSE(cells[1].date_serial);  // a duration is not moved by the epoch
  EXPECT_EQ(cells[1].number, 1.5);

  // Without a styles part every number is a number.
  auto plain = dir / "plain.xlsx";
  test::write_zip(plain, test::xlsx_members({{"S", "<row r=\"1\"><c s=\"1\"><v>45306</v></c></row>"}}));
  EXPECT_FALSE(row_cells(first_sheet(plain), 0)[0].date_serial);
}

TEST(WorkbookDates, OdsDatesAndTimesStayIsoText) {
  const std::pair<const char*, const char*> cases[] = {
      {"date", "2024-01-15"}, {"date", "2024-01-15T13:30:00"}, {"time", "PT13H30M00S"}, {"time", "PT36H"}};
  std::string row;
  for (const auto& [type, value] : cases)
    row += std::string("<table:table-cell office:value-type=\"") + type + "\" office:" + type + "-value=\"" +
           value + "\"/>";
  test::TempDir dir;
  auto path = dir / "dates.ods";
  test::write_zip(path, test::ods_members("<table:table table:name=\"T\"><table:table-row>" + row +
                                          "</table:table-row></table:table>"));
  auto cells = row_cells(first_sheet(path), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].second);
    EXPECT_EQ(cells[i].type, Cell::Type::IsoText);
    EXPECT_EQ(cell_text(cells[i]), cases[i].second);
    EXPECT_FALSE(cells[i].date_serial);
  }
}

TEST(WorkbookDates, XlsDateCellsByTheirFormat) {
  const char* fixtures = std::getenv("TARNEL_FIXTURES");
  auto path = std::filesystem::path(fixtures ? fixtures : "tests/fixtures") / "extract/book.xls";
  auto cells = row_cells(first_sheet(path), 1);
  EXPECT_EQ(cells[5].date_serial, 45356.0);  // 2024-03-05
  EXPECT_EQ(cell_text(cells[5]), "45356");
  EXPECT_FALSE(cells[3].date_serial);  // 3.5
  EXPECT_FALSE(cells[4].date_serial);  // 42
}

}  // namespace
}  // namespace tarnel::extract
