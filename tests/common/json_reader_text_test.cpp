// The record reader over JSON text: fault texts and their positions, the
// syntax it accepts, and skipping of members it does not know.
#include <gtest/gtest.h>

#include <array>

#include "common/json_reader.h"

namespace tarnel::json {
namespace {

// A small record with one member of each scalar kind the reader offers.
struct Sample {
  bool flag = false;
  // The defaults of count, ratio and name are not zero or empty, so a member left out can be told
  // from one overwritten with nothing.
  uint32_t count = 7;
  int32_t year = 0;
  float ratio = 0.5f;
  std::string name = "default";
  size_t colour = 0;
  bool operator==(const Sample&) const = default;
};

// A key's position has three uses: it is the index handed to the callback of read_sample, the
// place of the value in the array form, and the bit in `required`.
constexpr std::array<std::string_view, 6> kKeys = {"flag", "count", "year", "ratio", "name", "colour"};
// A colour is stored as its index in this list, so "blue" reads as 2.
constexpr std::array<std::string_view, 3> kColours = {"red", "green", "blue"};

// Reads from any input that offers the read_ calls below. read_record finds the members and hands
// each known one to the callback, whose error ends the reading through TRY. Members that do not
// occur leave the defaults of s alone.
template <class In>
Result<Sample> read_sample(In in, uint64_t required = 0) {
  Sample s;
  RecordShape shape{"Sample", kKeys, required, 0};
  TRY(read_record(in, shape, [&](size_t index, In value) -> Result<void> {
    switch (index) {
      case 0: {
        TRY_ASSIGN(s.flag, value.read_bool("a boolean"));
        return {};
      }
      case 1: {
        TRY_ASSIGN(s.count, value.read_u32("u32"));
        return {};
      }
      case 2: {
        TRY_ASSIGN(s.year, value.read_i32("i32"));
        return {};
      }
      case 3: {
        TRY_ASSIGN(s.ratio, value.read_f32("f32"));
        return {};
      }
      case 4: {
        TRY_ASSIGN(s.name, value.read_string("a string"));
        return {};
      }
      // Stands for index 5, colour. Unknown keys do not end up here, because read_record skips
      // them before the callback.
      default: {
        TRY_ASSIGN(s.colour, value.read_variant(kColours));
        return {};
      }
    }
  }));
  return s;
}

Result<Sample> read_sample_text(std::string_view text, uint64_t required = 0) {
  return read_text(text, [&](TextIn in) { return read_sample(in, required); });
}

// Gives "(read)" when the text reads without error, so a case that should have failed shows up as
// a plain mismatch.
std::string error_of(std::string_view text, uint64_t required = 0) {
  auto r = read_sample_text(text, required);
  if (r.ok()) return "(read)";
  EXPECT_EQ(r.error().kind(), AppError::Kind::Json);
  return r.error().message();
}

TEST(JsonReaderText, ReadsObjectAndArrayForms) {
  Sample expected{true, 42, -2024, 0.25f, "x\"y\\\n\u00e9\U0001F600", 2};
  EXPECT_EQ(*read_sample_text(R"({"name":"x\"y\\\n\u00e9\ud83d\ude00","flag":true,"colour":"blue",)"
                              R"("ratio":0.25,"year":-2024,"count":42})"),
            expected);
  EXPECT_EQ(*read_sample_text(" [true,42,-2024,0.25,\"x\\\"y\\\\\\n\u00e9\U0001F600\",{\"blue\":null}] \n"),
            expected);
  // Members left out keep their defaults in both forms.
  EXPECT_EQ(*read_sample_text("{}"), Sample{});
  EXPECT_EQ(*read_sample_text("[]"), Sample{});
  Sample only_flag;
  only_flag.flag = true;
  EXPECT_EQ(*read_sample_text("[true]"), only_flag);
}

TEST(JsonReaderText, SkipsUnknownMembersOfAnyShape) {
  // The strings "}" and "]" sit inside the skipped values and must not be taken for closing
  // brackets. That flag is read after the first unknown member shows that skipping stops exactly
  // at its end.
  auto r = read_sample_text(R"({"future":[{"a":[1,2.5e3,null,"}"]},{}],"flag":true,"x":{"y":{"z":"]"}}})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r->flag);
}

TEST(JsonReaderText, FaultTextsWithPositions) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // A wrong scalar is reported at its last byte: in {"flag":null} the null fills columns 9 to 12,
  // hence 12. A container is reported one byte before it opens, since nothing of it has been read:
  // column 8 in {"name":[]}. Whole numbers count as integers up to 64 bits, so 4294967296 is an
  // integer out of range for u32, but 18446744073709551616 is already a floating point number.
  const Case cases[] = {
      // A repeated key is refused even with an equal value, at its closing quote.
      {R"({"flag":true,"flag":true})", "duplicate field `flag` at line 1 column 19"},
      // Scalars of the wrong type are read to be shown; containers are not.
      {R"({"flag":null})", "invalid type: null, expected a boolean at line 1 column 12"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"({"name":false})", "invalid type: boolean `false`, expected a string at line 1 column 13"},
      {R"({"flag":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 13"},
      {R"({"name":[]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"name": {}})", "invalid type: map, expected a string at line 1 column 9"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {"\"s\"", "invalid type: string \"s\", expected struct Sample at line 1 column 3"},
      // u32: a fraction or exponent is the wrong type, a whole number out of
      // range the wrong value.
      {R"({"count":30.0})", "invalid type: floating point `30.0`, expected u32 at line 1 column 13"},
      {R"({"count":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 12"},
      {R"({"count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"count":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 11"},
      {R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {R"({"count":18446744073709551616})",
       "invalid type: floating point `18446744073709551616.0`, expected u32 at line 1 column 29"},
      {R"({"year":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 18"},
      {R"({"year":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 19"},
      {R"({"ratio":"0.5"})", "invalid type: string \"0.5\", expected f32 at line 1 column 14"},
      // Enumerations: exact texts; as a map one member holding null; anything
      // else is no value the reader can take.
      {R"({"colour":"Red"})",
       "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 15"},
      {R"({"colour":{"red":true}})", "invalid type: boolean `true`, expected unit at line 1 column 21"},
      {R"({"colour":{"red":null,"x":1}})", "expected value at line 1 column 21"},
      {R"({"colour":{}})", "expected value at line 1 column 12"},
      {R"({"colour":1})", "expected value at line 1 column 11"},
      // Positions count lines from 1 and bytes within the line.
      {"{\n  \"flag\": true,\n  \"count\": \"many\"\n}",
       "invalid type: string \"many\", expected u32 at line 3 column 17"},
      // After the record only white space may follow.
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[true,7,1,0.5,\"n\",\"red\",1]", "trailing characters at line 1 column 25"},
      // Syntax.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"({"flag":true)", "EOF while parsing an object at line 1 column 12"},
      {R"({"flag" true})", "expected `:` at line 1 column 9"},
      {R"({"flag":true,})", "trailing comma at line 1 column 14"},
      {R"({"flag":true "count":1})", "expected `,` or `}` at line 1 column 14"},
      {R"({flag:true})", "key must be a string at line 1 column 2"},
      {R"({"name":"abc)", "EOF while parsing a string at line 1 column 12"},
      {R"({"name":"a\qb"})", "invalid escape at line 1 column 12"},
      {"{\"name\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {R"({"name":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
      {"{\"name\":\"\xff\"}", "invalid unicode code point at line 1 column 11"},
      {R"({"count":01})", "invalid number at line 1 column 11"},
      {R"({"ratio":1e999})", "number out of range at line 1 column 14"},
      {R"({"flag":tru})", "expected ident at line 1 column 12"},
      {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
  };
  // No member is required here, so none of these faults can come from a missing field.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(JsonReaderText, MissingRequiredFieldNamedAtClosingBrace) {
  // Bits 1 and 4: count and name required; the first missing in declaration
  // order is named.
  EXPECT_EQ(error_of("{\"flag\":true\n}", 0b10010), "missing field `count` at line 2 column 1");
  // With count present, name is the first one missing; column 11 is the closing brace.
  EXPECT_EQ(error_of(R"({"count":1})", 0b10010), "missing field `name` at line 1 column 11");
}

// 16777217 is 2^24 + 1, which a float cannot hold, so it rounds to 16777216. The value 1e300 fits
// a double but not a float and becomes infinity, whereas 1e999 is refused as out of range among
// the faults above.
TEST(JsonReaderText, FloatsAreNarrowedFromTheirDecimalText) {
  EXPECT_EQ(read_sample_text(R"({"ratio":1})")->ratio, 1.0f);
  EXPECT_EQ(read_sample_text(R"({"ratio":0.45})")->ratio, 0.45f);
  EXPECT_EQ(read_sample_text(R"({"ratio":-2.5E-1})")->ratio, -0.25f);
  EXPECT_EQ(read_sample_text(R"({"ratio":16777217})")->ratio, 16777216.0f);
  EXPECT_TRUE(std::isinf(read_sample_text(R"({"ratio":1e300})")->ratio));
}

TEST(JsonReaderText, RefusesNestingBeyondTheLimit) {
  // The brackets are balanced, so only the depth can be at fault. The text before them takes 5
  // bytes, which makes column 133 the 128th opening bracket. The limit holds although "x" is an
  // unknown member that is merely skipped.
  std::string deep = "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 133");
  std::string fine = "{\"x\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(read_sample_text(fine).ok());
}

}  // namespace
}  // namespace tarnel::json
