#include <gtest/gtest.h>

#include "common/utf8.h"

namespace tarnel {
namespace {

TEST(Utf8, ValidityAndLossyForm) {
  struct Case {
    std::string text;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84", true, "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84"},
      {"bad\xFFname", false, "bad\xEF\xBF\xBDname"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"cut\xE2\x82", false, "cut\xEF\xBF\xBD"},                        // one U+FFFD per maximal subpart
      // Faults after and between long runs of ASCII, which are read eight
      // bytes at a time.
      {"seventeen bytes..\xFFtail", false, "seventeen bytes..\xEF\xBF\xBDtail"},
      {"0123456789abcdef\xC3\xA9" + std::string(13, 'x') + "\xE2\x82", false,
       "0123456789abcdef\xC3\xA9" + std::string(13, 'x') + "\xEF\xBF\xBD"},
      {"1234567\xC3\xA9" + std::string(20, 'y') + "\xF0\x9F\x93\x84", true,
       "1234567\xC3\xA9" + std::string(20, 'y') + "\xF0\x9F\x93\x84"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(utf8_lossy(c.text), c.lossy) << c.text;
  }
}

}  // namespace
}  // namespace tarnel
