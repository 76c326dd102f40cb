// Decoding text files by their byte-order mark and the 200,000-character cap.
#include "extract/text_decode.h"

#include <gtest/gtest.h>

namespace tarnel::extract {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(DecodeTextBytes, ByMarkAndInvalidInput) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xEF\xBB\xBFmark", "mark"},
      {std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {std::string("\xFF\xFEh\0i\0!", 7), "hi"},  // odd last byte ignored
      {std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // surrogate pair
      {std::string("\xFF\xFE\x3D\xD8h\0", 6), R + "h"},                  // unpaired surrogate
      {"a\xE2\x82z", "a" + R + "z"},                                     // one U+FFFD per maximal subpart
      {"a\xC0\xAFz", "a" + R + R + "z"},                                 // C0 is never valid: each byte alone
      {"\xED\xA0\x80", R + R + R},                                       // encoded surrogate
      {"cut\xF0\x9F\x98", "cut" + R},                                    // a sequence cut at the end
      {"\xFF", R},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_text_bytes(in), out) << in;
}

TEST(TruncateText, KeepsWholeCharactersUpToTheCap) {
  std::string exact(MAX_EXTRACTED_CHARS, 'a');
  EXPECT_EQ(truncate_text(exact), exact);
  EXPECT_EQ(truncate_text(exact + "b"), exact);
  // A multi-byte character as the 200,000th is kept whole; the next goes.
  std::string multi = std::string(MAX_EXTRACTED_CHARS - 1, 'a') + "\xE2\x82\xAC" + "\xE2\x82\xAC";
  EXPECT_EQ(truncate_text(multi), std::string(MAX_EXTRACTED_CHARS - 1, 'a') + "\xE2\x82\xAC");
}

}  // namespace
}  // namespace tarnel::extract
