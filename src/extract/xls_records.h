// The reader of legacy .xls workbooks: the compound file's directory and
// sectors, then the BIFF records of its workbook stream ("Workbook" for
// BIFF8, "Book" for BIFF5/7, whose texts are in the workbook's code page;
// Excel's save for both 97-2003 and 5.0/95 holds the two, and the
// "Workbook" one is read). The globals give the sheets, the shared strings (across their CONTINUE
// records), the cell formats and the date system; a sheet's cells come from
// its LABELSST, LABEL, RSTRING, NUMBER, RK, MULRK, BOOLERR and FORMULA
// records (BIFF3's and BIFF4's FORMULA numbers too, which some writers put in
// BIFF8 sheets; a formula's stored result, a text one from the STRING record
// after it), BLANK and MULBLANK holding no value. Charts are passed over:
// chart sheets are not listed, and a chart drawn on a sheet is a substream
// of its own inside the sheet's, whose cached series are no cells of it.
//
// The file is outside input: every record is checked against its own length
// and the bytes at hand, every sector chain is bounded by the sectors the
// file holds, and what does not add up refuses the file, with the reason,
// rather than giving a guess. What is kept grows with the file: the
// workbook stream, its shared strings and formats; a sheet's cells are
// decoded when they are asked for. Every cell comes from at least 6 bytes of
// its records (a value of a MULRK), whatever size a DIMENSIONS record
// declares, and a sheet's texts are bounded by kTextPerByte.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract/number_format.h"
#include "extract/text_budget.h"
#include "extract/workbook.h"

namespace tarnel::extract {

struct XlsCell {
  uint32_t row = 0;
  uint32_t col = 0;
  Cell cell;  // never Empty
};

// Why a file is not read: encrypted (a FILEPASS record: its records cannot
// be read without the password), or damaged, with the reason for the logs.
struct XlsRefusal {
  enum class Kind { Damaged, Encrypted };
  Kind kind = Kind::Damaged;
  std::string why;
};

// Whether `file` is a compound file that holds an Office Open XML package
// saved with a password (an .xlsx or a .docx, whose parts are then
// encrypted in its "EncryptedPackage" stream, described by its
// "EncryptionInfo"); false for any other file, a damaged one included.
bool holds_encrypted_package(std::string_view file);

// What a compound file holds, by the streams at the top of its directory:
// an encrypted Office Open XML package (as above), a Word 97-2003 document
// ("WordDocument"), a PowerPoint 97-2003 one ("PowerPoint Document"), a
// legacy workbook, something else, or no compound file it can follow.
enum class CompoundContent { EncryptedPackage, WordDocument, PowerPointDocument, Workbook, Other, Damaged };
CompoundContent compound_content(std::string_view file);

class XlsRecords {
 public:
  // The workbook of `file`, every sheet's records walked once to see that
  // each holds its fields; or why it is refused: no compound file, a
  // directory this reader cannot follow, two workbook streams of one name,
  // encryption, a record cut short, a sheet listed where none is.
  static std::variant<XlsRecords, XlsRefusal> read(std::string_view file);

  XlsRecords(XlsRecords&&) noexcept;
  XlsRecords& operator=(XlsRecords&&) noexcept;
  ~XlsRecords();

  // The worksheets in the workbook's order (its BOUNDSHEET records).
  const std::vector<std::string>& sheet_names() const { return names_; }
  size_t sheet_count() const { return names_.size(); }

  // Calls `visit(row, col, cell)` for each cell with a value of sheet
  // `index`, in record order (a later record for a cell gives its value), a
  // number a date format shows carrying its serial; `visit` answers false to
  // stop. False when the workbook's texts, this sheet's and those of the
  // sheets read before, grow past what its records could hold
  // (kTextPerByte), a shared string named over and over: the reading stops
  // there rather than grow without bound.
  bool each_cell(size_t index, const std::function<bool(uint32_t, uint32_t, Cell&&)>& visit) const;

  // The cells of sheet `index`, no more than `limit` + 1 of them, so a
  // caller counting cells sees when a sheet has more than it allows.
  std::vector<XlsCell> sheet_cells(size_t index, uint64_t limit) const;

  // The bytes of text all the sheets' cells may hold for each byte of the
  // workbook stream, and in any workbook: a cell record of 10 bytes may
  // name a shared string of thousands.
  static constexpr uint64_t kTextPerByte = TextBudget::kTextPerByte;
  static constexpr uint64_t kTextAnyWorkbook = TextBudget::kTextAnyWorkbook;

 private:
  XlsRecords();
  struct Codepage;

  std::string stream_;
  bool biff8_ = true;
  bool date1904_ = false;
  std::vector<std::string> names_;
  std::vector<uint32_t> starts_;        // offset of each listed sheet's BOF
  std::vector<std::string> strings_;    // the shared strings
  std::vector<FormatKind> xf_kinds_;    // by cell format (XF record) index
  std::unique_ptr<Codepage> codepage_;  // BIFF5 texts
  // What the sheets read so far took of the workbook's text; a reading
  // changes no cell, only how much text the next may give.
  mutable TextBudget budget_;
};

}  // namespace tarnel::extract
