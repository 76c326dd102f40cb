// Date cells of workbooks through conversion: a workbook written by an
// independent writer (libxlsxwriter) with date, date-time, time, elapsed-time
// and number formats is read through the reader process; dates become
// DateTime cells, shown as dates in CSV and kept as dates in XLSX.
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "convert/table.h"
#include "extract/workbook.h"
#include "temp_dir.h"
#include "tools.h"

namespace tarnel::convert {
namespace {

using C = TableCell;

// One row: 2024-01-15 as a date, 2024-01-15 13:30 as a date-time, 13:30 as
// a time, 36 hours as elapsed time, a fraction as a number, and a text.
void write_dated_workbook(const std::filesystem::path& path) {
  lxw_workbook* book = workbook_new(path.c_str());
  ASSERT_NE(book, nullptr);
  lxw_worksheet* ws = workbook_add_worksheet(book, "Dates");
  auto format = [&](const char* code) {
    lxw_format* f = workbook_add_format(book);
    format_set_num_format(f, code);
    return f;
  };
  worksheet_write_number(ws, 1, 1, 45306, format("dd.mm.yyyy"));
  worksheet_write_number(ws, 1, 2, 45306.5625, format("d/m/yy h:mm AM/PM"));
  worksheet_write_number(ws, 1, 3, 0.5625, format("hh:mm"));
  worksheet_write_number(ws, 1, 4, 1.5, format("[h]:mm"));
  worksheet_write_number(ws, 1, 5, 45306.5, format("0.00"));
  worksheet_write_string(ws, 1, 6, "2024-01-15", format("yyyy-mm-dd"));
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

TEST(ReadTableDates, DateCellsBecomeDateTime) {
  test::TempDir dir;
  auto path = dir / "dated.xlsx";
  write_dated_workbook(path);
  auto read = read_table(path, ConvertFormat::Xlsx);  // through the reader process
  ASSERT_TRUE(read.ok()) << read.error().message();
  ASSERT_EQ(read->size(), 1u);
  const std::vector<TableCell> expected{
      C::empty(),     C::date_time(45306, false), C::date_time(45306.5625, true), C::date_time(0.5625, true),
      C::number(1.5), C::number(45306.5),         C::text("2024-01-15")};
  ASSERT_EQ((*read)[0].rows.size(), 2u);
  EXPECT_EQ((*read)[0].rows[1], expected);

  // CSV shows the dates, no longer their serial numbers.
  std::vector<std::string> csv;
  for (const auto& cell : (*read)[0].rows[1]) csv.push_back(csv_cell_text(cell));
  EXPECT_EQ(csv, (std::vector<std::string>{"", "2024-01-15", "2024-01-15 13:30:00", "1899-12-30 13:30:00",
                                           "1.5", "45306.5", "2024-01-15"}));

  // Written back as XLSX, the dates keep date formats and read as dates again.
  auto bytes = write_xlsx(*read);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  auto again = dir / "again.xlsx";
  testing::save(again, *bytes);
  auto reread = read_table_here(testing::opened(again), ConvertFormat::Xlsx);
  ASSERT_TRUE(reread.ok()) << reread.error().message();
  EXPECT_EQ((*reread)[0].rows, (*read)[0].rows);
}

TEST(ReadTableDates, OdsDatesAndTimes) {
  // Written with libzip as the workbook tests do, kept to one row.
  test::TempDir dir;
  auto path = dir / "dated.ods";
  const std::string content =
      "<?xml version=\"1.0\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"T\"><table:table-row>"
      "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-15\"/>"
      "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-15T13:30:00\"/>"
      "<table:table-cell office:value-type=\"time\" office:time-value=\"PT13H30M00S\"/>"
      "<table:table-cell office:value-type=\"time\" office:time-value=\"PT36H00M00S\"/>"
      "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  zip_source_t* src = zip_source_buffer(zip, content.data(), content.size(), 0);
  ASSERT_GE(zip_file_add(zip, "content.xml", src, 0), 0);
  ASSERT_EQ(zip_close(zip), 0);

  auto read = read_table(path, std::nullopt);
  ASSERT_TRUE(read.ok()) << read.error().message();
  // OpenDocument delivers dates and durations as ISO text: they stay text.
  EXPECT_EQ((*read)[0].rows[0], (std::vector<TableCell>{C::text("2024-01-15"), C::text("2024-01-15T13:30:00"),
                                                        C::text("PT13H30M00S"), C::text("PT36H00M00S")}));
}

}  // namespace
}  // namespace tarnel::convert
