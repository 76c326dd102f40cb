// The connector's JSON on the wire: what is read as one message, and the exact
// compact and pretty forms of what is written.
#include "mcp/json_text.h"

#include <string>

#include <gtest/gtest.h>

namespace tarnel::mcp {
namespace {

std::string nested(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(ParseMessage, AcceptsOneJsonTextOnly) {
  struct Case {
    std::string line;
    bool ok;
  } cases[] = {
      {R"({"id":1})", true},
      {" \t{\"id\":1}\r ", true},
      {"{", false},
      {R"({"id":1} x)", false},
      {R"({"id":1}{"id":2})", false},
      {"\xEF\xBB\xBF{}", false},  // a byte-order mark is not JSON white space
      {"\xC2\xA0{}", false},      // nor is a no-break space
      {"1e400", false},
      {nested(127), true},
      {nested(128), false},
      {"[\"" + std::string(200, '[') + "\"]", true},  // brackets inside a string do not nest
  };
  for (const auto& c : cases) EXPECT_EQ(parse_message(c.line).has_value(), c.ok) << c.line;
}

// What a JavaScript client writes of a string cut inside an emoji: the lone
// half reads as U+FFFD, so the request is still answered by its id; a pair,
// and a backslash written as an escape before "u", stay as they are.
TEST(ParseMessage, LoneSurrogateEscapesReadAsTheReplacementCharacter) {
  struct Case {
    std::string line;
    std::string value;  // of the member "a", or the key where the key holds it
  } cases[] = {
      {R"({"a":"cut \ud83d"})", "cut \xEF\xBF\xBD"},
      {R"({"a":"\udc00x"})", "\xEF\xBF\xBDx"},
      {R"({"a":"\uD83D\u0041"})",
       "\xEF\xBF\xBD"
       "A"},
      {R"({"a":"\ud83d\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"({"a":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {R"({"a":"\\ud83d"})", "\\ud83d"},
      {R"({"a":"\"\ud800"})", "\"\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_message(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ((*parsed)["a"], c.value) << c.line;
  }
  auto key = parse_message(R"({"\udbff":1})");
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->contains("\xEF\xBF\xBD"));
  EXPECT_FALSE(parse_message(R"({"a":"\ud800})"));  // still no JSON text
  // The written ids are read from the same text.
  EXPECT_EQ(written_float_ids(R"({"a":"\ud800","id":1.0})"), std::vector<std::optional<std::string>>{"1.0"});
}

// A member named twice is found where it stands, for each message of a line,
// so that no reader takes one of its values for the sender's meaning.
TEST(ParseMessage, FindsTheFirstMemberNamedTwiceInEachMessage) {
  struct Case {
    std::string line;
    std::vector<MemberPath> repeated;
  } cases[] = {
      {R"({"id":1,"method":"ping"})", {{}}},
      {R"({"id":1,"id":2})", {{"id"}}},
      {R"({"params":{"arguments":{"id":1,"new_name":"a","id":2}}})", {{"params", "arguments", "id"}}},
      {R"({"a":{"x":1},"b":{"x":1}})", {{}}},  // one name in two objects is no repeat
      {R"({"a":[{"k":1},{"k":1,"k":2}]})", {{"a", "k"}}},
      {R"({"x":1,"x":2,"y":1,"y":2})", {{"x"}}},
      {R"([{"id":1},{"id":1,"id":2},5,[{"q":1,"q":1}]])", {{}, {"id"}, {}, {"q"}}},
  };
  for (const auto& c : cases) {
    std::vector<MemberPath> repeated;
    ASSERT_TRUE(parse_message(c.line, &repeated)) << c.line;
    EXPECT_EQ(repeated, c.repeated) << c.line;
  }
}

TEST(WriteCompact, KeysSortedAndEscapes) {
  Json v = Json::object();
  v["b"] = "tab\there \"q\" back\\ \x01 \x7f é";
  v["a"] = Json::array({1, -2, true, nullptr});
  v["B"] = Json::object();
  v["é"] = 1;  // non-ASCII keys sort after every ASCII key, byte by byte
  EXPECT_EQ(write_compact(v),
            "{\"B\":{},\"a\":[1,-2,true,null],\"b\":\"tab\\there \\\"q\\\" back\\\\ \\u0001 \x7f é\","
            "\"é\":1}");
}

TEST(WriteCompact, IllFormedUtf8IsReplaced) {
  EXPECT_EQ(write_compact(Json(std::string("a\xFF"
                                           "b"))),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(FormatDouble, ShortestRoundTripInRyuLayout) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.85, "0.85"},
      {static_cast<double>(0.45f), "0.44999998807907104"},
      {123.456, "123.456"},
      {1e16, "1e16"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e-5, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {1e21, "1e21"},
      {-2.5e300, "-2.5e300"},
      {18446744073709551616.0, "1.8446744073709552e19"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_double(c.value), c.text);
}

TEST(WriteCompact, NumbersReadBackUnchanged) {
  // An id is echoed as given: integers stay integers, 1.0 keeps its fraction.
  for (const char* text : {"42", "-7", "18446744073709551615", "1.0", "2.5e-8", "0.1"})
    EXPECT_EQ(write_compact(*parse_message(text)), text);
}

TEST(WritePretty, TwoSpacesPerLevel) {
  Json v = Json::parse(R"({"files":[{"id":1,"name":"a\nb"}],"count":1,"empty":{},"none":[]})");
  EXPECT_EQ(write_pretty(v),
            "{\n"
            "  \"count\": 1,\n"
            "  \"empty\": {},\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"id\": 1,\n"
            "      \"name\": \"a\\nb\"\n"
            "    }\n"
            "  ],\n"
            "  \"none\": []\n"
            "}");
  EXPECT_EQ(write_pretty(Json::object()), "{}");
}

}  // namespace
}  // namespace tarnel::mcp
