// Reading CSV files and workbooks into sheets of typed cells.
#include <gtest/gtest.h>

#include "convert/answer_bounds.h"
#include "convert/table.h"
#include "platform/file_read.h"
#include "resident_peak.h"
#include "sanitizers.h"
#include "temp_dir.h"
#include "tools.h"
#include "xls_writer.h"
#include "zip_writer.h"

namespace tarnel::convert {
namespace {

using C = TableCell;

TEST(CsvDelimiter, FirstLineDecides) {
  struct Case {
    std::string text;
    char delimiter;
  } cases[] = {
      {"a;b;c\n1,2", ';'},  {"a,b;c", ';'},      {"a\tb;c", '\t'}, {"a;b;c\td", ';'},
      {"a,b,c,d,e;f", ';'}, {"a,b\nc;d;e", ','}, {"", ','},        {"x;y\r\n", ';'},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_csv_delimiter(c.text), c.delimiter) << c.text;
}

TEST(CsvFieldCell, CautiousNumbers) {
  for (auto [field, value] :
       std::initializer_list<std::pair<const char*, double>>{{"42", 42},
                                                             {"  42 ", 42},
                                                             {"-12.5", -12.5},
                                                             {"0", 0},
                                                             {"0.75", 0.75},
                                                             {"123456789012345", 123456789012345.0}})
    EXPECT_EQ(csv_field_cell(field), C::number(value)) << field;
  for (const char* field : {"007", "00", "1234567890123456", "1e3", "+5", "1,000", ".5", "5.", "1.2.3",
                            "12 %", "-", "0.12345678901234", "--1", " x "})
    EXPECT_EQ(csv_field_cell(field), C::text(field)) << field;
  EXPECT_EQ(csv_field_cell("   "), C::empty());
  EXPECT_EQ(csv_field_cell(""), C::empty());
}

TEST(CsvParse, RecordsAndFields) {
  auto sheet = parse_csv_text("a,\"x,\ny \"\"q\"\"\",3\n\n1,2,3,4,5\r\nlast;no\r\r", "S");
  ASSERT_TRUE(sheet.ok());
  EXPECT_EQ(sheet->name, "S");
  ASSERT_EQ(sheet->rows.size(), 3u);
  EXPECT_EQ(sheet->rows[0], (std::vector<TableCell>{C::text("a"), C::text("x,\ny \"q\""), C::number(3)}));
  EXPECT_EQ(sheet->rows[1].size(), 5u);
  EXPECT_EQ(sheet->rows[2], (std::vector<TableCell>{C::text("last;no")}));
  EXPECT_TRUE(parse_csv_text("", "S")->rows.empty());
  EXPECT_EQ(parse_csv_text("a;b\n1;2;3", "S")->rows[1].size(), 3u);
}

TEST(CsvParse, CellLimitIsCheckedBeforeEachRecord) {
  EXPECT_TRUE(parse_csv_text("a,b\nc,d\n", "S", 4).ok());
  auto over = parse_csv_text("a,b\nc,d\ne\n", "S", 4);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "The spreadsheet is too large to convert.");
}

TEST(ReadTable, CsvFiles) {
  test::TempDir dir;
  auto sales = dir / "Sales 2024.csv";
  test::write_file(sales, "\xEF\xBB\xBFitem;price\nTea;2.50\n");
  auto r = read_table(sales, ConvertFormat::Csv);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].name, "Sales 2024");
  EXPECT_EQ((*r)[0].rows[1], (std::vector<TableCell>{C::text("Tea"), C::number(2.5)}));

  auto missing = read_table(dir / "none.csv", ConvertFormat::Csv);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Couldn't read the file: No such file or directory (os error 2)");

  // One byte past what can be read is refused, not converted cut short.
  auto big = dir / "big.csv";
  test::write_file(big, std::string(16 * 1024 * 1024 + 1, 'x'));
  auto refused = read_table(big, ConvertFormat::Csv);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "The file is larger than 16 MB, too large to convert.");
}

TEST(ReadTable, WorkbooksKeepTheirDataInPlace) {
  test::TempDir dir;
  // A workbook written by our XLSX writer with data only in C3:D4.
  std::vector<TableSheet> written{
      {"First",
       {{},
        {},
        {C::empty(), C::empty(), C::text("a"), C::number(1)},
        {C::empty(), C::empty(), C::boolean(true), C::text("#N/A")}}},
      {"Second", {}},
  };
  auto path = dir / "book.xlsx";
  testing::save(path, *write_xlsx(written));
  auto r = read_table(path, ConvertFormat::Xlsx);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].name, "First");
  EXPECT_EQ((*r)[0].rows, written[0].rows);
  EXPECT_EQ((*r)[1].name, "Second");
  EXPECT_TRUE((*r)[1].rows.empty());
}

// Rows are taken as each ends when they come in order; a sheet whose rows
// come otherwise (a row after a later one, a row given twice) is read
// again whole, and every road gives the same table as the ordered sheet,
// the sheets before and after it kept.
TEST(ReadTable, RowsOutOfOrderKeepTheirPlaces) {
  test::TempDir dir;
  const std::string ordered = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  const std::string unordered =
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row "
      "r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>b</t></is></c></row><row r=\"3\"><c "
      "r=\"B3\"><v>4</v></c></row>";
  test::write_zip_file(dir / "book.xlsx",
                       test::xlsx_members({{"Before", ordered}, {"Mixed", unordered}, {"After", ordered}}));
  const std::vector<std::vector<TableCell>> mixed{
      {C::number(1), C::text("b")}, {}, {C::number(3), C::number(4)}};
  auto here = read_table_here(testing::opened(dir / "book.xlsx"), std::nullopt);
  auto routed = read_table(dir / "book.xlsx", std::nullopt);
  for (const auto* r : {&here, &routed}) {
    ASSERT_TRUE(r->ok()) << r->error().message();
    ASSERT_EQ((*r)->size(), 3u);
    EXPECT_EQ((**r)[0].rows, (std::vector<std::vector<TableCell>>{{C::number(1)}}));
    EXPECT_EQ((**r)[1].name, "Mixed");
    EXPECT_EQ((**r)[1].rows, mixed);
    EXPECT_EQ((**r)[2].rows, (std::vector<std::vector<TableCell>>{{C::number(1)}}));
  }
}

// A converted .xls keeps TRUE and FALSE and the error codes, as the same
// cells read from an .xlsx do, formula results included.
TEST(ReadTable, XlsBooleansAndErrorsAsTheXlsxReaderGivesThem) {
  namespace xls = test::xls;
  test::TempDir dir;
  const std::vector<TableCell> first{C::boolean(true), C::boolean(false), C::number(1), C::text("#N/A"),
                                     C::text("#DIV/0!")};
  const std::vector<TableCell> second{C::boolean(false), C::text("#N/A"), C::number(3.5), C::text("Summe")};
  xls::write(dir / "old.xls", {{"Flags",
                                xls::boolean(0, 0, true) + xls::boolean(0, 1, false) + xls::number(0, 2, 1) +
                                    xls::error(0, 3, 0x2A) + xls::error(0, 4, 0x07) +
                                    xls::formula_boolean(1, 0, false) + xls::formula_error(1, 1, 0x2A) +
                                    xls::formula_number(1, 2, 3.5) + xls::formula_text(1, 3, "Summe"),
                                2, 5}});
  testing::save(dir / "new.xlsx", *write_xlsx({{"Flags", {first, second}}}));
  for (const char* name : {"old.xls", "new.xlsx"}) {
    auto r = read_table(dir / name, std::nullopt);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().message();
    ASSERT_EQ(r->size(), 1u);
    // Each row as far as its own last value.
    EXPECT_EQ((*r)[0].rows, (std::vector<std::vector<TableCell>>{first, second})) << name;
  }
}

// One cell far down and right on each sheet asks for every row above it
// and every column left of it: those places count against the limit, for
// all the sheets together, before any is built (80 sheets of one cell at
// IV65536 hold 80 x 65,791 places).
TEST(ReadTable, PlacesBeforeAFarCellCountForTheWholeWorkbook) {
  namespace xls = test::xls;
  test::TempDir dir;
  constexpr int kSheets = 80;
  std::vector<xls::Sheet> xls_sheets;
  std::vector<std::pair<std::string, std::string>> xlsx_sheets;
  std::string ods_tables;
  for (int i = 0; i < kSheets; ++i) {
    const std::string name = "S" + std::to_string(i);
    xls_sheets.push_back({name, xls::number(65535, 255, 1), 65535, 256});
    xlsx_sheets.emplace_back(name, "<row r=\"65536\"><c r=\"IV65536\"><v>1</v></c></row>");
    ods_tables += "<table:table table:name=\"" + name +
                  "\"><table:table-row table:number-rows-repeated=\"65535\"/><table:table-row>"
                  "<table:table-cell table:number-columns-repeated=\"255\"/><table:table-cell "
                  "office:value-type=\"float\" office:value=\"1\"/></table:table-row></table:table>";
  }
  xls::write(dir / "far.xls", xls_sheets);
  test::write_zip(dir / "far.xlsx", test::xlsx_members(xlsx_sheets));
  test::write_zip(dir / "far.ods", test::ods_members(ods_tables));
  for (const char* name : {"far.xls", "far.xlsx", "far.ods"}) {
    auto r = read_table(dir / name, std::nullopt);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().message(), "The spreadsheet is too large to convert.") << name;
  }
  // One such sheet fits, its cell in place.
  xls::write(dir / "one.xls", {xls_sheets[0]});
  auto one = read_table(dir / "one.xls", std::nullopt);
  ASSERT_TRUE(one.ok()) << one.error().message();
  ASSERT_EQ((*one)[0].rows.size(), 65536u);
  EXPECT_TRUE((*one)[0].rows[65534].empty());
  ASSERT_EQ((*one)[0].rows[65535].size(), 256u);
  EXPECT_EQ((*one)[0].rows[65535][255], C::number(1));
}

// A few cells far apart take the places their rows hold, not the rectangle
// they span: four corners of the largest sheet convert, to a workbook and to
// CSV, each row as far as its own last value.
TEST(ReadTable, ASparseWorkbookTakesThePlacesItsRowsHold) {
  test::TempDir dir;
  const std::string corners =
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFD1\"><v>2</v></c></row>"
      "<row r=\"1048576\"><c r=\"A1048576\"><v>3</v></c><c r=\"XFD1048576\"><v>4</v></c></row>";
  test::write_zip(dir / "corners.xlsx", test::xlsx_members({{"S", corners}}));
  const std::string ods_row =
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
      "<table:table-cell table:number-columns-repeated=\"16382\"/><table:table-cell "
      "office:value-type=\"float\" office:value=\"2\"/></table:table-row>";
  test::write_zip(dir / "corners.ods",
                  test::ods_members("<table:table table:name=\"S\">" + ods_row +
                                    "<table:table-row table:number-rows-repeated=\"1048574\"/>" + ods_row +
                                    "</table:table>"));
  for (const char* name : {"corners.xlsx", "corners.ods"}) {
    SCOPED_TRACE(name);
    auto r = read_table(dir / name, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().message();
    const auto& rows = (*r)[0].rows;
    ASSERT_EQ(rows.size(), 1048576u);
    ASSERT_EQ(rows[0].size(), 16384u);
    EXPECT_EQ(rows[0][16383], C::number(2));
    EXPECT_TRUE(rows[1].empty());
    EXPECT_EQ(rows.back().size(), 16384u);
    OutputSet set(dir.path(), 1);
    auto csv = write_csv_sheets(*r, set);
    ASSERT_TRUE(csv.ok()) << csv.error().message();
    const std::string written = test::read_file((*csv)[0].path);
    EXPECT_LT(written.size(), 4u << 20);
    EXPECT_TRUE(
        written.starts_with("\xEF\xBB\xBF"
                            "1," +
                            std::string(16382, ',') + "2\n\"\"\n"));
  }
}

// The texts of the cells count against what a conversion keeps as they are
// read, before any is copied: one row that names a 32,000-character text in
// each of its 16,382 cells, and a workbook of 200 such rows of 16,384 cells
// (some 170 KB of file, 105 GB of text), are too large to convert, found
// without building them: the reading costs a small part of the bound's
// 256 MiB, where it cost that and the sheet's whole parsed tree.
TEST(ReadTable, TextsPastTheTableBoundAreTooLargeToConvert) {
  test::TempDir dir;
  const std::string wide(32000, 'w');
  {
    std::string row = "<row r=\"1\">";
    for (int c = 3; c <= 16384; ++c) {
      std::string col;
      for (int n = c; n > 0; n = (n - 1) / 26) col.insert(col.begin(), char('A' + (n - 1) % 26));
      row += "<c r=\"" + col + "1\" t=\"s\"><v>0</v></c>";
    }
    test::write_zip(dir / "wide.xlsx", test::xlsx_members({{"S", row + "</row>"}}, {wide}));
    std::string rows;
    for (int r = 1; r <= 200; ++r) {
      rows += "<row r=\"" + std::to_string(r) + "\">";
      for (int c = 0; c < 16384; ++c) rows += "<c t=\"s\"><v>0</v></c>";
      rows += "</row>";
    }
    test::write_zip(dir / "bomb.xlsx", test::xlsx_members({{"S", rows}}, {wide}));
  }
  const auto ods_row = [&](const char* repeat, const char* across) {
    return std::string("<table:table-row table:number-rows-repeated=\"") + repeat +
           "\"><table:table-cell office:value-type=\"string\" table:number-columns-repeated=\"" + across +
           "\"><text:p>" + wide + "</text:p></table:table-cell></table:table-row>";
  };
  test::write_zip(dir / "wide.ods", test::ods_members("<table:table table:name=\"S\">" +
                                                      ods_row("1", "16382") + "</table:table>"));
  test::write_zip(dir / "bomb.ods", test::ods_members("<table:table table:name=\"S\">" +
                                                      ods_row("200", "16384") + "</table:table>"));
  for (const char* name : {"wide.xlsx", "wide.ods", "bomb.xlsx", "bomb.ods"}) {
    SCOPED_TRACE(name);
    auto r = read_table(dir / name, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "The spreadsheet is too large to convert.");
#ifndef TARNEL_UNDER_ASAN
    // The reader's own reading, here in this process.
    auto file = platform::open_for_parsing(dir / name);
    ASSERT_TRUE(file.ok());
    test::reset_peak();
    const uint64_t before = test::peak_resident();
    auto here = read_table_here(*file, std::nullopt);
    const uint64_t grown = test::peak_resident() - before;
    ASSERT_FALSE(here.ok());
    EXPECT_EQ(here.error().message(), "The spreadsheet is too large to convert.");
    EXPECT_LT(grown, 64ull << 20) << "peak grew by " << grown << " bytes";
#endif
  }
}

TEST(ReadTable, WorkbookFailures) {
  test::TempDir dir;
  auto pdf = dir / "report.xlsx";
  test::write_file(pdf, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n");
  auto r = read_table(pdf, ConvertFormat::Xlsx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "The spreadsheet is damaged or not the format its name says.");
  auto ods = read_table(dir / "missing.ods", std::nullopt);
  ASSERT_FALSE(ods.ok());
  EXPECT_EQ(ods.error().message(), "The spreadsheet is damaged or not the format its name says.");
}

// A workbook whose sheets each name one long shared string, each sheet
// within the bound but not all of them together: the reader refuses it
// rather than send back every sheet's share.
TEST(ReadTable, WorkbookTextsAreBoundedOverAllItsSheets) {
  namespace xls = test::xls;
  test::TempDir dir;
  std::string cells;
  for (uint16_t r = 0; r < 100; ++r) cells += xls::label_sst(r, 0, 0);
  xls::Book book{{}, {std::string(30000, 'x')}};
  for (int i = 0; i < 10; ++i) book.sheets.push_back({"S" + std::to_string(i), cells, 100, 1});
  xls::write(dir / "many.xls", book);
  auto r = read_table(dir / "many.xls", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "The spreadsheet could not be read.");
  book.sheets.resize(5);
  xls::write(dir / "five.xls", book);
  auto five = read_table(dir / "five.xls", std::nullopt);
  ASSERT_TRUE(five.ok()) << five.error().message();
  EXPECT_EQ(five->size(), 5u);
}

// Decoding counts the texts of all the sheets together, their names
// included: sheets that each hold less than the bound but together more are
// refused.
TEST(TableWire, TextsAreBoundedOverAllTheSheets) {
  const std::vector<TableSheet> sheets(3, TableSheet{"S", {{C::text(std::string(300, 'x')), C::number(1)}}});
  const std::string bytes = encode_table(sheets);
  EXPECT_TRUE(decode_table(bytes, 3 * 301).has_value());
  EXPECT_FALSE(decode_table(bytes, 3 * 301 - 1).has_value());
  EXPECT_FALSE(decode_table(bytes, 600).has_value());
}

// An answer of nothing but empty rows, or of empty sheets, is small on the
// wire and large here: each row and each sheet takes the places of the cells
// its memory would hold (a sheet more than one), and past the places a
// table may keep the answer is refused.
TEST(TableWire, EmptyRowsAndEmptySheetsCountAsPlaces) {
  const uint32_t past = uint32_t(4 * MAX_TABLE_CELLS + 1);
  const uint32_t sheets_past = uint32_t(4 * MAX_TABLE_CELLS / 2 + 1);
  static_assert(sizeof(TableSheet) > sizeof(TableCell));
  auto u32 = [](uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
    return out;
  };
  const std::pair<const char*, std::string> answers[] = {
      {"one sheet of empty rows", u32(1) + u32(0) + u32(past) + std::string(size_t(past) * 4, '\0')},
      {"empty sheets", u32(sheets_past) + std::string(size_t(sheets_past) * 8, '\0')},
  };
  for (const auto& [what, bytes] : answers) {
    ASSERT_LE(bytes.size(), TABLE_ANSWER_BYTES) << what;
    EXPECT_FALSE(decode_table(bytes).has_value()) << what;
  }
}

TEST(TableWire, RoundTripAndDamage) {
  std::vector<TableSheet> sheets{
      {"A",
       {{C::empty(), C::number(-1.5), C::text("t\0x"), C::boolean(true), C::date_time(45306.5, true)}, {}}},
      {"", {}}};
  const std::string bytes = encode_table(sheets);
  auto back = decode_table(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)[0].rows, sheets[0].rows);
  EXPECT_EQ((*back)[1].name, "");
  // Every cut and a stray byte are refused, never read past.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(decode_table(bytes.substr(0, n)).has_value()) << n;
  EXPECT_FALSE(decode_table(bytes + "x").has_value());
  std::string huge = "\x01\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF";  // one sheet claiming 4 billion rows
  EXPECT_FALSE(decode_table(huge).has_value());
}

TEST(ReadTable, ThroughTheReaderAsInProcess) {
  test::TempDir dir;
  auto csv = dir / "x.csv";
  test::write_file(csv, "a;1\nb;2.5\n");
  auto same_rows = [](const std::vector<TableSheet>& a, const std::vector<TableSheet>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].name != b[i].name || a[i].rows != b[i].rows) return false;
    return true;
  };
  auto routed = read_table(csv, ConvertFormat::Csv);
  ASSERT_TRUE(routed.ok()) << routed.error().message();
  testing::expect_reader_agrees(routed, read_table_here(testing::opened(csv), ConvertFormat::Csv), "x.csv",
                                same_rows);
  test::write_file(dir / "x.xls", "not a workbook");
  auto bad = read_table(dir / "x.xls", std::nullopt);
  testing::expect_reader_agrees(bad, read_table_here(testing::opened(dir / "x.xls"), std::nullopt), "x.xls",
                                same_rows);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "The spreadsheet is damaged or not the format its name says.");
  // An encrypted workbook says so, as a protected PDF does.
  test::xls::Book book{{{"Geheim", test::xls::number(0, 0, 1), 1, 1}}};
  book.encrypted = true;
  test::xls::write(dir / "locked.xls", book);
  auto locked = read_table(dir / "locked.xls", std::nullopt);
  testing::expect_reader_agrees(locked, read_table_here(testing::opened(dir / "locked.xls"), std::nullopt),
                                "locked.xls", same_rows);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().message(), "The spreadsheet is password-protected.");
  // One that does not open says the same, before any reader.
  auto missing = read_table(dir / "y.xls", std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "The spreadsheet is damaged or not the format its name says.");
}

}  // namespace
}  // namespace tarnel::convert
