// The size an image is handed to the recogniser at.
#include "extract/ocr_input.h"

#include <gtest/gtest.h>

namespace tarnel::extract {
namespace {

TEST(OcrScaledSize, ScalesOnlyPastTheLimitAndTruncates) {
  struct Case {
    uint32_t w, h, out_w, out_h;
  };
  const Case cases[] = {
      {4000, 3000, 2600, 1950}, {3001, 2000, 2600, 1732},  // 1732.755... truncated
      {2600, 2600, 2600, 2600}, {2600, 100, 2600, 100},    // a side equal to the limit is kept
      {2601, 10, 2600, 9},      {10, 5200, 5, 2600},      {100000, 1, 2600, 0},
  };
  for (const auto& c : cases) {
    auto s = ocr_scaled_size(c.w, c.h, 2600);
    EXPECT_EQ(s.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.out_h) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace tarnel::extract
