// The legacy .xls record reader on any bytes: a compound file's sectors and
// the workbook stream's records, all outside input. Whatever it reads keeps
// its own promises: never more cells than asked for (plus the one that says
// there are more), cells only of the kinds it reads, and every text valid.
#include "common/utf8.h"
#include "extract/xls_records.h"
#include "fuzz_support.h"

using namespace tarnel;
using namespace tarnel::extract;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto records = XlsRecords::read(fuzz::as_text(data, size));
  if (!records) return 0;
  constexpr uint64_t kLimit = 50;
  for (size_t i = 0; i < records->sheet_count(); ++i) {
    const std::vector<XlsCell> cells = records->sheet_cells(i, kLimit);
    FUZZ_CHECK(cells.size() <= kLimit + 1, "too many cells");
    for (const XlsCell& c : cells) {
      if (c.cell.type == Cell::Type::Text) FUZZ_CHECK(is_valid_utf8(c.cell.text), c.cell.text);
      (void)cell_text(c.cell);
    }
  }
  return 0;
}
