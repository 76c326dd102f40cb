// Reading workbooks (.xlsx, .xlsm, .ods, .xls): sheet names in workbook order,
// and a sheet as rows of typed cells. Text extraction reads the first sheet;
// format conversion turns sheets into CSV, XLSX or HTML with the same reader.
//
// .xlsx/.xlsm and .ods are read with libzip, their parts as streams of
// elements (xml_stream.h) in the encoding each declares: no DTD, no
// entities beyond XML's own, every part capped. A sheet is read in one
// pass over the whole sheet, because its used range starts at the leftmost
// cell of all its rows, not only of the rows a caller keeps; cell by cell
// as its part is decompressed, so neither the part, nor a row, nor the
// shared strings a sheet does not name are ever held. The text kept is
// what the caller asks to keep (SheetReadOptions), counted as each cell
// is met, before a text is copied; a text longer than what is left is
// kept up to there and the sheet is cut. A caller of several sheets asks
// each for what is left.
// A legacy workbook's texts are bounded besides by the bytes of its
// records (xls_records.h): a sheet that would pass that is SheetUnreadable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract/number_format.h"  // number_text, as cell_text writes numbers
#include "platform/file_read.h"

namespace tarnel::extract {

struct Cell {
  enum class Type {
    Empty,
    Text,     // text as stored
    Number,   // `number`; date and time cells of .xlsx/.xls are serial day numbers here
    Boolean,  // `boolean`
    Error,    // `text` holds the code, such as "#DIV/0!"
    IsoText,  // an ISO date or a duration kept as its text (.ods dates, times)
  };
  Type type = Type::Empty;
  std::string text;
  double number = 0;
  bool boolean = false;
  // Set for a number the workbook formats as a date or a time of day (an
  // .xlsx date style, an .xls date cell): its serial day number in the 1900
  // date system (days since 1899-12-30, the fraction being the time of day),
  // 1904-system workbooks included. `number` keeps the stored value.
  // Durations (elapsed-time formats such as [h]:mm) are no dates, and dates
  // stored as ISO text (.ods, .xlsx "d" cells) stay IsoText without a serial.
  std::optional<double> date_serial;
};

// The cell as one text: text as it stands, whole numbers without a decimal
// point, other numbers in their shortest decimal form (never grouped, never in
// exponent notation), "true"/"false", error codes, empty for Empty.
std::string cell_text(const Cell& cell);

struct SheetRow {
  uint32_t row = 0;                              // 0-based row number in the sheet
  std::vector<std::pair<uint32_t, Cell>> cells;  // 0-based columns, ascending; no Empty cells
};

// The used range: the rectangle from the first to the last row and column
// that hold a value. Absent (`empty`) for a sheet without values.
struct UsedRange {
  bool empty = true;
  uint32_t first_row = 0, last_row = 0, first_col = 0, last_col = 0;
};

struct Sheet {
  std::string name;
  UsedRange used;              // over the whole sheet, also cells not kept below
  std::vector<SheetRow> rows;  // rows with values, ascending, within the kept rows and columns
  // Reading stopped at SheetReadOptions::max_text: the rows hold the cells
  // read before, and the used range is that far.
  bool cut = false;
};

struct SheetReadOptions {
  // Rows kept, counted from the first row of the used range (blank rows
  // count). Cells of the rows beyond still widen the used range.
  uint32_t max_rows = std::numeric_limits<uint32_t>::max();
  // Columns kept, counted from the first column of the used range, the
  // same way. A text is built only for a cell kept (.xlsx, .ods).
  uint32_t max_cols = std::numeric_limits<uint32_t>::max();
  // Cells with a value the kept rows and columns may hold; reading stops at
  // the first one past it and the sheet is TooManyCells, so a huge sheet is
  // never built whole before a caller could count it.
  uint64_t max_cells = std::numeric_limits<uint64_t>::max();
  // Bytes of text the kept cells may hold: what the caller keeps (no
  // caller keeps more than this default). Reading stops where the next
  // text kept would pass it, that text kept up to there, and the sheet is
  // `cut`.
  uint64_t max_text = uint64_t{256} << 20;
  // Whether a sheet cut at max_text brings the cells read before it. A
  // caller that refuses a cut sheet asks for none, and the texts a
  // workbook names many times are then never copied for it.
  bool keep_cut = true;
  // When set, the rows are handed here one at a time as the sheet is
  // finished, ascending, instead of being kept in Sheet::rows: a caller
  // that turns them into its own form never holds the sheet twice.
  std::function<void(SheetRow&&)> take_row = {};
  // With take_row: each row is handed over as soon as a later one begins,
  // so a sheet whose rows come in order is never held whole. A cell of a
  // row handed over already ends the read as Unordered: the caller drops
  // what it took and reads the sheet again without this.
  bool take_early = false;
};

struct WorkbookError {
  enum class Kind {
    NotWorkbook,  // cannot be opened, damaged, or not the format its name says
    Encrypted,    // password-protected: nothing of it can be read without the password
    Fault,        // the reader broke down on the file (a fault contained here)
    SheetUnreadable,
    TooManyCells,  // past SheetReadOptions::max_cells
    TooLarge,      // a part past the most bytes read of one
    Unordered,     // SheetReadOptions::take_early met a row handed over already
  };
  Kind kind;
  std::string detail;  // for logs; the user sees the caller's sentence
};

// What the user is told of an Encrypted workbook, on every road that reads
// one (text for filing, a conversion's table).
inline constexpr std::string_view WORKBOOK_PROTECTED_MESSAGE = "The spreadsheet is password-protected.";

class Workbook {
 public:
  // Opens the workbook; the format comes from the extension (.xlsx, .xlsm,
  // .ods, .xls, any case).
  static std::variant<Workbook, WorkbookError> open(const std::filesystem::path& path);
  // The same of a file opened already; its name gives the format.
  static std::variant<Workbook, WorkbookError> open(const platform::OpenedFile& file);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  const std::vector<std::string>& sheet_names() const;
  std::variant<Sheet, WorkbookError> read_sheet(size_t index, const SheetReadOptions& options = {}) const;

  struct Impl;

 private:
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnel::extract
