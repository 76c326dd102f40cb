// A value from outside inside one of the program's sentences: what it can
// hold never ends its quotes or its line.
#include "common/quoted.h"

#include <string>

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(Quoted, EscapesWhatCouldEndTheValueOrItsLine) {
  struct Case {
    std::string value, shown;
  } cases[] = {
      {"invoice.pdf", "“invoice.pdf”"},
      {"", "“”"},
      {"a”b“c\"d", "“a\\”b\\“c\\\"d”"},
      {"back\\slash", "“back\\\\slash”"},
      {"two\nlines\r\tend", "“two\\nlines\\r\\tend”"},
      {std::string("nul\0bell\a", 9), "“nul\\u0000bell\\u0007”"},
      {"del\x7f c1\xc2\x85 ls\u2028 ps\u2029", "“del\\u007f c1\\u0085 ls\\u2028 ps\\u2029”"},
      {"請求書 «x» „y“", "“請求書 «x» „y\\“”"},
      {"bad\xff byte", "“bad\xff byte”"},  // kept for the channel's writer to replace
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_value(c.value), c.shown) << c.value;
  EXPECT_EQ(controls_escaped("A file named “a\nb” exists."), "A file named “a\\nb” exists.");
}

}  // namespace
}  // namespace tarnel
