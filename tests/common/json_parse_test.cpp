// One JSON text, whole: what reads and what is refused, NUL bytes above all,
// which nlohmann's own reader takes for the end of its input.
#include "common/json_parse.h"

#include <string>

#include <gtest/gtest.h>

namespace tarnel::json {
namespace {

TEST(ParseWhole, OneTextOrNothing) {
  const std::string nul(1, '\0');
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {R"({"a":1})", true},
      {" \t\r\n[1,2] \n", true},
      {"\"a\\u0000b\"", true},  // an escaped NUL is a character of the string
      {R"({"a":1})" + nul, false},
      {R"({"a":1})" + nul + "garbage", false},
      {nul + R"({"a":1})", false},
      {"\"a" + nul + "b\"", false},
      {"[1," + nul + "2]", false},
      {R"({"a":1} {"b":2})", false},
      {R"({"a":1},)", false},
      {"", false},
      {nul, false},
  };
  for (const auto& c : cases) EXPECT_EQ(!parse_whole(c.text).is_discarded(), c.reads) << c.text;
  EXPECT_EQ(parse_whole("\"a\\u0000b\"").get<std::string>(), std::string("a\0b", 3));
}

}  // namespace
}  // namespace tarnel::json
