// Test helper: writes small legacy .xls workbooks (BIFF8 records in a compound
// file), so a test shows exactly the cell records a reader meets: booleans,
// error codes and formulas with their stored results, which no installed
// tool writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::test::xls {

// Cell formats every workbook written here has, by XF index.
inline constexpr uint16_t kPlain = 15;  // general number format
inline constexpr uint16_t kDate = 16;   // built-in format 14, a date

// One cell record each (formula_text: a FORMULA and its STRING record).
std::string number(uint16_t row, uint16_t col, double value, uint16_t xf = kPlain);
std::string boolean(uint16_t row, uint16_t col, bool value);
std::string error(uint16_t row, uint16_t col, uint8_t code);
std::string formula_number(uint16_t row, uint16_t col, double value, uint16_t xf = kPlain);
std::string formula_boolean(uint16_t row, uint16_t col, bool value);
std::string formula_error(uint16_t row, uint16_t col, uint8_t code);
std::string formula_text(uint16_t row, uint16_t col, const std::string& latin1);
// The same FORMULA (and STRING) records with an older FORMULA number,
// BIFF3's 0x0206 or BIFF4's 0x0406, as some writers put them in BIFF8
// sheets.
std::string older_formula(std::string formula, uint16_t number);

// Text cells: a LABELSST naming the workbook's shared string `index`, a
// LABEL or an RSTRING (with one formatting run) holding `text` (UTF-8; one
// byte a character when every character is Latin-1, else UTF-16; in a BIFF5
// workbook, bytes of its code page as they stand).
std::string label_sst(uint16_t row, uint16_t col, uint32_t index, uint16_t xf = kPlain);
std::string label(uint16_t row, uint16_t col, const std::string& text, bool biff5 = false);
std::string rstring(uint16_t row, uint16_t col, const std::string& text);
// An RK number (a whole number, or one of the 30 high bits of a double), a
// row of them in one MULRK, and blank cells.
std::string rk(uint16_t row, uint16_t col, double value, uint16_t xf = kPlain);
std::string mul_rk(uint16_t row, uint16_t first_col, const std::vector<double>& values, uint16_t xf = kPlain);
std::string blank(uint16_t row, uint16_t col);
std::string mul_blank(uint16_t row, uint16_t first_col, uint16_t count);
// A chart's own substream (its BOF, `records`, its EOF), as it stands after
// an OBJ record among a sheet's records for a chart drawn on the sheet. A
// chart's cached series are cell records of their own: row the point,
// column the series.
std::string chart(const std::string& records);

// The DIMENSIONS record every sheet starts with; in a sheet's records, a
// second one.
std::string dimensions(uint16_t rows, uint16_t cols);

struct Sheet {
  std::string name;     // ASCII
  std::string records;  // cell records in row order
  uint16_t rows = 1;    // the used range the DIMENSIONS record states
  uint16_t cols = 1;
  bool chart_sheet = false;  // a chart sheet: its records are the chart's
};

struct Book {
  std::vector<Sheet> sheets = {};
  // The shared strings (UTF-8), in an SST record and as many CONTINUE
  // records as they take, a string going on from one to the next.
  std::vector<std::string> shared_strings = {};
  // A BIFF5 workbook (a "Book" stream) in this code page; BIFF8 otherwise.
  bool biff5 = false;
  uint16_t codepage = 1252;
  bool date1904 = false;
  // A FILEPASS record after the globals' BOF, as an encrypted workbook
  // has (the records after it are written in the clear all the same).
  bool encrypted = false;
  // A second stream beside the workbook's, named so: the workbook of
  // `second_book` when there is one (Excel's save for 97-2003 and 5.0/95 has
  // a BIFF5 "Book" beside the BIFF8 "Workbook"), else the same bytes.
  std::string second_stream = {};
  std::vector<Book> second_book = {};
};

// The workbook in its compound file. A workbook stream of less than 4096
// bytes goes to the mini stream, a larger one to ordinary sectors, as the
// format has it (a second stream too, after the first).
void write(const std::filesystem::path& path, const std::vector<Sheet>& sheets);
void write(const std::filesystem::path& path, const Book& book);

// A compound file of two streams, named and holding what is given: an
// Office Open XML document saved with a password is one, its
// "EncryptionInfo" and "EncryptedPackage".
void write_two_streams(const std::filesystem::path& path, const std::pair<std::string, std::string>& first,
                       const std::pair<std::string, std::string>& second);

}  // namespace tarnel::test::xls
