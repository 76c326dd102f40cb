// Decoding text files by their byte-order mark, the 200,000-character cap and
// the letter count of PDF text layers.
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

TEST(CountLetters, LettersOnlyInAnyScript) {
  EXPECT_EQ(count_letters("Ab 12,3 -- !"), 2u);
  EXPECT_EQ(count_letters("\xD0\x90\xD0\xB1"), 2u);   // Cyrillic
  EXPECT_EQ(count_letters("\xC3\xA9t\xC3\xA9"), 3u);  // été
  EXPECT_EQ(count_letters("\xC2\xAA"), 1u);           // U+00AA counts
  EXPECT_EQ(count_letters("\xC2\xB2\xC2\xBD \xE2\x82\xAC"), 0u);
  EXPECT_EQ(count_letters("\xE6\x97\xA5\xE6\x9C\xAC"), 2u);  // 日本
}

}  // namespace
}  // namespace tarnel::extract
