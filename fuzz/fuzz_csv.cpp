// The CSV reader on any decoded text: a sheet or the too-large sentence,
// never more fields than its cell limit, and every text cell is valid UTF-8
// taken from the text.
#include "common/utf8.h"
#include "convert/table.h"
#include "extract/text_decode.h"
#include "fuzz_support.h"

using namespace tarnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = extract::decode_text_bytes(fuzz::as_text(data, size));
  char delimiter = convert::detect_csv_delimiter(text);
  FUZZ_CHECK(delimiter == ',' || delimiter == ';' || delimiter == '\t', "");

  // A small limit, so inputs reach it.
  constexpr size_t kLimit = 2000;
  auto sheet = convert::parse_csv_text(text, "Sheet1", kLimit);
  if (!sheet.ok()) {
    FUZZ_CHECK(sheet.error().message() == "The spreadsheet is too large to convert.",
               sheet.error().message());
    return 0;
  }
  const bool quoted = text.find('"') != std::string::npos;
  size_t cells = 0;
  for (const auto& row : sheet->rows) {
    cells += row.size();
    for (const auto& cell : row) {
      if (auto* s = std::get_if<std::string>(&cell.value)) FUZZ_CHECK(is_valid_utf8(*s), *s);
      // Without quotes a field read as text is the field as it stood.
      if (auto* s = std::get_if<std::string>(&cell.value); s && !quoted)
        FUZZ_CHECK(text.find(*s) != std::string::npos, *s);
    }
  }
  FUZZ_CHECK(cells <= kLimit, "");
  FUZZ_CHECK(cells <= text.size() + 1, "");
  return 0;
}
