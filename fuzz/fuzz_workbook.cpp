// The workbook reader. An input that starts as a ZIP archive is read as
// .xlsx and .ods as it stands; one that starts as a compound file is read
// as a legacy .xls by the project's own reader; any other input
// is a text of named parts (see fuzz_support.h) zipped into an .ods when it
// has a content.xml, else an .xlsx, so the fuzzer works on the XML. Every sheet reads or fails
// with its reason, and what it reads keeps the reader's own promises: rows
// and columns ascending, no empty cells, every cell inside the used range,
// never more rows or cells than the caller allowed.
#include "extract/workbook.h"
#include "fuzz_support.h"

using namespace tarnel::extract;

namespace {

constexpr uint32_t kMaxRows = 200;
constexpr uint64_t kMaxCells = 5000;
constexpr uint64_t kMaxText = 1 << 20;

void check_sheet(const Sheet& sheet) {
  uint64_t cells = 0;
  bool first = true;
  uint32_t last_row = 0;
  for (const auto& row : sheet.rows) {
    FUZZ_CHECK(first || row.row > last_row, sheet.name);
    first = false;
    last_row = row.row;
    FUZZ_CHECK(!sheet.used.empty, sheet.name);
    FUZZ_CHECK(row.row >= sheet.used.first_row && row.row <= sheet.used.last_row, sheet.name);
    FUZZ_CHECK(row.row - sheet.used.first_row < kMaxRows, sheet.name);
    FUZZ_CHECK(!row.cells.empty(), sheet.name);
    for (size_t i = 0; i < row.cells.size(); ++i) {
      const auto& [col, cell] = row.cells[i];
      FUZZ_CHECK(i == 0 || col > row.cells[i - 1].first, sheet.name);
      FUZZ_CHECK(col >= sheet.used.first_col && col <= sheet.used.last_col, sheet.name);
      FUZZ_CHECK(cell.type != Cell::Type::Empty, sheet.name);
      (void)cell_text(cell);
      ++cells;
    }
  }
  FUZZ_CHECK(cells <= kMaxCells, sheet.name);
  if (!sheet.used.empty) {
    FUZZ_CHECK(sheet.used.first_row <= sheet.used.last_row, sheet.name);
    FUZZ_CHECK(sheet.used.first_col <= sheet.used.last_col, sheet.name);
  }
}

void read_book(const std::filesystem::path& path) {
  auto opened = Workbook::open(path);
  if (auto* e = std::get_if<WorkbookError>(&opened)) {
    FUZZ_CHECK(!e->detail.empty(), path.string());
    return;
  }
  const auto& book = std::get<Workbook>(opened);
  for (size_t i = 0; i < book.sheet_names().size(); ++i) {
    auto read = book.read_sheet(i, {.max_rows = kMaxRows, .max_cells = kMaxCells, .max_text = kMaxText});
    if (auto* e = std::get_if<WorkbookError>(&read)) {
      FUZZ_CHECK(e->kind != WorkbookError::Kind::Fault, e->detail);
      continue;
    }
    check_sheet(std::get<Sheet>(read));
  }
  auto past = book.read_sheet(book.sheet_names().size());
  FUZZ_CHECK(std::holds_alternative<WorkbookError>(past), "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::as_text(data, size);
  const auto& dir = fuzz::scratch_dir();
  if (bytes.starts_with("PK")) {
    fuzz::write_file(dir / "in.xlsx", bytes);
    read_book(dir / "in.xlsx");
    fuzz::write_file(dir / "in.ods", bytes);
    read_book(dir / "in.ods");
    return 0;
  }
  if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    fuzz::write_file(dir / "in.xls", bytes);
    read_book(dir / "in.xls");
    return 0;
  }
  auto parts = fuzz::split_parts(bytes);
  bool ods = false;
  for (const auto& p : parts) ods = ods || p.first == "content.xml";
  auto path = dir / (ods ? "in.ods" : "in.xlsx");
  fuzz::write_zip(path, parts);
  read_book(path);
  return 0;
}
