/*
 * Checks that bytes survive a round trip through lower-case hex, and that odd lengths, capitals
 * and other characters are refused.
 */
#include <gtest/gtest.h>

#include "common/hex.h"

namespace tarnel {
namespace {

TEST(Hex, RoundTripAndDamagedText) {
  // The length is given because the embedded NUL would otherwise end the text.
  const std::string bytes("/home/u/bad\xFF\x00name", 17);
  EXPECT_EQ(hex_encode(bytes), "2f686f6d652f752f626164ff006e616d65");
  EXPECT_EQ(hex_decode(hex_encode(bytes)), bytes);
  for (const char* bad : {"abc", "0g", "AB", "2f 6"}) EXPECT_EQ(hex_decode(bad), std::nullopt) << bad;
  EXPECT_EQ(hex_decode(""), "");
}

}  // namespace
}  // namespace tarnel
