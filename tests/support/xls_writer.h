// Test helper: writes small legacy .xls workbooks (BIFF8 records in a compound
// file), so a test shows exactly the cell records a reader meets: booleans,
// error codes and formulas with their stored results, which no installed
// tool writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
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

// The DIMENSIONS record every sheet starts with; in a sheet's records, a
// second one.
std::string dimensions(uint16_t rows, uint16_t cols);

struct Sheet {
  std::string name;     // ASCII
  std::string records;  // cell records in row order
  uint16_t rows = 1;    // the used range the DIMENSIONS record states
  uint16_t cols = 1;
};

// The workbook in its compound file. A workbook stream of less than 4096
// bytes goes to the mini stream, a larger one to ordinary sectors, as the
// format has it.
void write(const std::filesystem::path& path, const std::vector<Sheet>& sheets);

}  // namespace tarnel::test::xls
