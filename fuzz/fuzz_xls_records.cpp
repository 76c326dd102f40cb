// The legacy .xls reader on any bytes: a compound file's sectors and the
// workbook stream's records, all outside input. Whatever it reads keeps its
// own promises: a refusal says why, never more cells than asked for (plus
// the one that says there are more), no empty cells, every text valid.
#include "common/utf8.h"
#include "extract/xls_records.h"
#include "fuzz_support.h"

using namespace tarnel;
using namespace tarnel::extract;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto read = XlsRecords::read(fuzz::as_text(data, size));
  if (const auto* refused = std::get_if<XlsRefusal>(&read)) {
    FUZZ_CHECK(!refused->why.empty(), "a refusal without its reason");
    return 0;
  }
  const auto& records = std::get<XlsRecords>(read);
  FUZZ_CHECK(records.sheet_names().size() == records.sheet_count(), "");
  for (const auto& name : records.sheet_names()) FUZZ_CHECK(is_valid_utf8(name), name);
  constexpr uint64_t kLimit = 50;
  for (size_t i = 0; i < records.sheet_count(); ++i) {
    const std::vector<XlsCell> cells = records.sheet_cells(i, kLimit);
    FUZZ_CHECK(cells.size() <= kLimit + 1, "too many cells");
    for (const XlsCell& c : cells) {
      FUZZ_CHECK(c.cell.type != Cell::Type::Empty, "an empty cell");
      if (c.cell.type == Cell::Type::Text) FUZZ_CHECK(is_valid_utf8(c.cell.text), c.cell.text);
      (void)cell_text(c.cell);
    }
  }
  return 0;
}
