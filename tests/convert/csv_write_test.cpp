// Tables to CSV: the exact bytes of the files and their name suffixes.
#include <gtest/gtest.h>

#include "convert/table.h"
#include "temp_dir.h"

namespace tarnel::convert {
namespace {

using C = TableCell;

// Expected texts are the bare cell values: "a,b" stays unquoted here because quoting is applied
// only when a whole record is written. Date serials count days from 1899-12-30, so 1 gives
// 1899-12-31. A negative serial is floored to its day and the rest counts forward: -1.5 is day -2
// plus half a day, hence 1899-12-28 12:00:00.
TEST(CsvWrite, CellTexts) {
  struct Case {
    TableCell cell;
    std::string text;
  } cases[] = {
      {C::empty(), ""},
      {C::number(12.0), "12"},
      {C::number(12.5), "12.5"},
      {C::number(-3.0), "-3"},
      {C::number(-0.0), "0"},
      {C::number(0.1), "0.1"},
      {C::number(1e15), "1000000000000000"},
      {C::number(999999999999999.0), "999999999999999"},
      {C::number(1.5e20), "150000000000000000000"},
      {C::number(-2.5e-7), "-0.00000025"},
      {C::text("a,b"), "a,b"},
      {C::boolean(true), "TRUE"},
      {C::boolean(false), "FALSE"},
      {C::date_time(45658, false), "2025-01-01"},
      {C::date_time(45658.75, true), "2025-01-01 18:00:00"},
      {C::date_time(1, false), "1899-12-31"},
      {C::date_time(45292.5, true), "2024-01-01 12:00:00"},
      {C::date_time(-1.5, true), "1899-12-28 12:00:00"},
      {C::date_time(1e300, false), "1" + std::string(300, '0')},  // beyond any date: the serial
      {C::date_time(1e12, true), "1000000000000"},                // year beyond 262142
      {C::date_time(2958465.999988426, true), "9999-12-31 23:59:59"},
      {C::date_time(2958466, false), "+10000-01-01"},
      {C::date_time(-693593, false), "0001-01-01"},
      {C::date_time(-693594, false), "0000-12-31"},
      {C::date_time(-693960, false), "-0001-12-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_cell_text(c.cell), c.text);
}

// The widest record sets the column count, three here, and shorter ones are filled with empty
// fields: a lone "a" becomes "a,," and a record without cells becomes ",,". A comma, quote, line
// feed or carriage return in a text puts the field in quotes, with inner quotes doubled.
TEST(CsvWrite, BytesOfOneSheet) {
  test::TempDir dir;
  OutputSet set(dir.path(), 1);
  std::vector<TableSheet> sheets{{"Budget",
                                  {{C::text("a"), C::number(1), C::text("x")},
                                   {C::text("a")},
                                   {C::empty(), C::text("say \"hi\", then go")},
                                   {},
                                   {C::text("line\nbreak"), C::text("cr\rhere")}}}};
  auto out = write_csv_sheets(sheets, set);
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->size(), 1u);
  // A single sheet gets no suffix, even though it has a name.
  EXPECT_EQ((*out)[0].suffix, "");
  EXPECT_EQ((*out)[0].format, ConvertFormat::Csv);
  EXPECT_EQ(test::read_file((*out)[0].path),
            "\xEF\xBB\xBF"
            "a,1,x\n"
            "a,,\n"
            ",\"say \"\"hi\"\", then go\",\n"
            ",,\n"
            "\"line\nbreak\",\"cr\rhere\",\n");
}

// A record whose only field is empty is written as a pair of quotes, so it can't be mistaken for a
// blank line. An empty cell, an empty text and a record without cells all come out this way, even
// in a sheet where no record has a cell.
TEST(CsvWrite, EmptyRecordsAndEmptySheets) {
  test::TempDir dir;
  OutputSet set(dir.path(), 2);
  std::vector<TableSheet> sheets{
      {"One", {{C::empty()}, {C::text("")}, {}}}, {"Empty", {}}, {"Blank", {{}, {}}}};
  auto out = write_csv_sheets(sheets, set);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(test::read_file((*out)[0].path), "\xEF\xBB\xBF\"\"\n\"\"\n\"\"\n");
  // A sheet without records still gets its file, holding just the three-byte UTF-8 mark.
  EXPECT_EQ(test::read_file((*out)[1].path), "\xEF\xBB\xBF");
  EXPECT_EQ(test::read_file((*out)[2].path), "\xEF\xBB\xBF\"\"\n\"\"\n");
}

TEST(CsvWrite, SuffixesOfSeveralSheets) {
  test::TempDir dir;
  OutputSet set(dir.path(), 3);
  std::vector<TableSheet> sheets{{"Jan", {}}, {"Feb:Mar", {}}, {"Feb/Mar", {}}, {"  ...  ", {}}, {"", {}}};
  auto out = write_csv_sheets(sheets, set);
  ASSERT_TRUE(out.ok());
  std::vector<std::string> suffixes;
  for (const auto& o : *out) suffixes.push_back(o.suffix);
  // With several sheets each suffix is " - " and a cleaned name: the colon drops out of "Feb:Mar",
  // and a name that is empty or just dots and spaces becomes "Sheet". Suffixes can repeat, so they
  // don't identify a sheet; position does.
  EXPECT_EQ(suffixes, (std::vector<std::string>{" - Jan", " - FebMar", " - Sheet", " - Sheet", " - Sheet"}));
  EXPECT_EQ((*out)[1].path, set.temp_paths()[1]);
}

TEST(CsvWrite, FailureAtASheetLeavesNoTemporaryFile) {
  test::TempDir dir;
  {
    // The inner block ends the set's life before the directory is checked for leftovers.
    OutputSet set(dir.path(), 4);
    // The second sheet's temporary name is already taken by someone else.
    const auto taken = dir / (".tarnel-convert-" + set.tag() + "-1.tmp");
    test::write_file(taken, "theirs");
    std::vector<TableSheet> sheets{{"A", {{C::text("1")}}}, {"B", {{C::text("2")}}}};
    auto out = write_csv_sheets(sheets, set);
    ASSERT_FALSE(out.ok());
    // An existing file makes the write fail instead of being overwritten.
    EXPECT_EQ(out.error().message(), "Couldn't write the new file: File exists (os error 17)");
    std::filesystem::remove(taken);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace tarnel::convert
