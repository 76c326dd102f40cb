// The text decoders: a text file's bytes by their byte-order mark, the
// lossy UTF-8 repair and the cap on extracted text. Each gives valid UTF-8
// for any bytes, and valid UTF-8 passes through unchanged.
#include "common/utf8.h"
#include "extract/text_decode.h"
#include "fuzz_support.h"

using namespace tarnel;

namespace {
size_t scalar_count(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::as_text(data, size);

  std::string decoded = extract::decode_text_bytes(bytes);
  FUZZ_CHECK(is_valid_utf8(decoded), decoded);
  bool marked =
      bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  if (!marked && is_valid_utf8(bytes)) FUZZ_CHECK(decoded == bytes, decoded);

  std::string lossy = utf8_lossy(bytes);
  FUZZ_CHECK(is_valid_utf8(lossy), lossy);
  if (is_valid_utf8(bytes)) FUZZ_CHECK(lossy == bytes, lossy);

  std::string cut = extract::truncate_text(decoded);
  FUZZ_CHECK(is_valid_utf8(cut), cut);
  FUZZ_CHECK(std::string_view(decoded).starts_with(cut), cut);
  FUZZ_CHECK(scalar_count(cut) <= extract::MAX_EXTRACTED_CHARS, "");
  if (scalar_count(decoded) <= extract::MAX_EXTRACTED_CHARS) FUZZ_CHECK(cut == decoded, cut);

  for (size_t i = 0; i < bytes.size();) {
    size_t n = utf8_sequence_length(bytes, i);
    FUZZ_CHECK(n <= 4 && i + n <= bytes.size(), "");
    i += n ? n : 1;
  }
  return 0;
}
