// The cells of a legacy .xls sheet that freexl reads wrongly, taken from the
// workbook's own records: booleans and error codes, which freexl hands over
// as the integers 1 and 0 (so TRUE, #N/A and the number 1 look alike), and
// the results of formulas as the workbook stored them, which freexl leaves
// out. The records are those of the "Workbook" (BIFF8) or "Book" (BIFF5)
// stream of the compound file. A file of the older formats is no compound
// file and is left to freexl alone; so is an encrypted workbook.
//
// The file is outside input: every length and offset is checked against the
// bytes at hand, every sector chain is bounded by the number of sectors, and
// anything that does not add up gives no records rather than a guess.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/number_format.h"
#include "extract/workbook.h"

namespace tarnel::extract {

struct XlsCell {
  uint32_t row = 0;
  uint32_t col = 0;
  Cell cell;  // Empty: the cell holds no value (an empty text result, an unknown error code)
};

// Whether the cells the sheets of `file` declare (the rows times the
// columns of their DIMENSIONS records, a sheet the workbook lists twice
// counted twice) could be filled by records of the file's size: at most 16
// cells a byte of the file (a dense sheet of blank cells takes
// 2 bytes a cell), or 2^20 cells in any file, for a small sheet with a few
// values far apart. freexl allocates every declared cell when it opens a
// file, so a file that declares millions in a few kilobytes is refused
// before freexl sees it. In a compound file whose workbook stream this
// reader cannot follow, the DIMENSIONS records are looked for in the file's
// bytes. A file of the older formats is one stream.
bool xls_cells_in_proportion(std::string_view file);

// Whether the names freexl reads from the compound file's directory lie in
// their entries' 64-byte name fields. freexl converts the names of the
// entries of the directory's first sector, in order, until it has the
// workbook stream's, taking as many bytes as each entry states (up to
// 65,535): a length past the field reads the entries after it, and past the
// sector's end memory that holds no part of the file. No sound file states
// more than 64. Which entry freexl stops at is not sure (it passes over some
// named as the workbook's), so every entry of that sector is asked about;
// the directory's other sectors freexl never reads, nor the directory of a
// file whose sectors are not 512 or 4096 bytes, or whose first directory
// sector lies past the file's end (where freexl's offsets, 32 bits, wrap
// round); nothing is asked of a file that is no compound file.
bool xls_entry_names_in_bounds(std::string_view file);

// Whether the mini stream freexl reads, for a workbook stream no larger than
// the header's cutoff (any entry of the directory's first sector named as
// the workbook's), lies on whole sectors of the file. freexl reads the
// root entry's (the directory's first) chain sector by sector, for as many
// as the root's size takes, into memory it does not free when a sector lies
// past the file's end or a link names no sector; the reader process that
// opened the file keeps that memory for every such file. A chain that ends
// before the size is refused by freexl itself and is no concern here.
bool xls_mini_stream_in_file(std::string_view file);

// Whether each sheet of the workbook stream has no more than one DIMENSIONS
// record, counting those of the charts inside it. freexl makes a sheet's
// table of cells at each of them and drops the one before without freeing
// it: the reader process would keep it, up to 2^24 cells, for every such
// file. A workbook stream this reader cannot follow is not asked about.
bool xls_one_table_a_sheet(std::string_view file);

// Whether every value record of each sheet holds its fields and names cells
// no other value record of the sheet names. freexl reads a record shorter
// than its fields from what the record before left, and a second value for
// a cell replaces the first without freeing it: a date, which freexl keeps
// as text, stays in the reader process's memory. Formulas are not asked
// about: freexl reads no values from them. A workbook stream this reader
// cannot follow is not asked about either.
bool xls_cells_stated_once(std::string_view file);

// Whether every sheet the workbook lists but the last ends in the workbook
// stream (as far as it goes) with its EOF. freexl keeps, in the reader
// process's memory, the table of cells of a sheet the stream ends inside
// when more are listed; a stream that holds fewer sheets than listed it
// refuses itself. A workbook stream this reader cannot follow is not asked
// about.
bool xls_sheets_closed(std::string_view file);

// The first of the checks above that `file` fails, as the reason a damaged
// workbook is refused (freexl allocating every declared cell, or reading
// past what it holds, or keeping memory it took for the file); nullopt when
// it passes them all, as freexl may then open it.
std::optional<std::string_view> xls_damage(std::string_view file);

class XlsRecords {
 public:
  // The workbook stream of `file` and what its global records say (sheets,
  // number formats, date system); nullopt as described above.
  static std::optional<XlsRecords> read(std::string_view file);

  // Sheets in the workbook's order (its BOUNDSHEET records), the order in
  // which freexl lists them.
  size_t sheet_count() const { return sheets_.size(); }

  // The boolean, error and formula cells of sheet `index`, in record order;
  // no more than `limit` + 1 of them, so a caller counting cells sees when a
  // sheet has more than it allows. A number a date format shows carries its
  // serial, as the other readers give it.
  std::vector<XlsCell> sheet_cells(size_t index, uint64_t limit) const;

 private:
  std::string stream_;
  bool biff8_ = true;
  bool date1904_ = false;
  std::vector<uint32_t> sheets_;      // offset of each sheet's first record
  std::vector<FormatKind> xf_kinds_;  // by cell format (XF record) index
};

}  // namespace tarnel::extract
