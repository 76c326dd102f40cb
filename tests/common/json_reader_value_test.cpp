// The record reader over parsed values: the same records, with the wording
// of refusals that a parsed value calls for and no positions.
#include <gtest/gtest.h>

#include <array>

#include "common/json_reader.h"

namespace tarnel::json {
namespace {

constexpr std::array<std::string_view, 2> kOriginals = {"originals", "beside"};
constexpr std::array<std::string_view, 3> kLevels = {"fullyAutomatic", "reviewUncertain", "previewAll"};

// Flattens either outcome into one string, so that a table can hold accepted names and refusals
// side by side. An accepted name becomes its index in names, such as "(index 1)" for
// reviewUncertain in kLevels; a refusal becomes its bare message.
std::string variant_error(const char* text, std::span<const std::string_view> names) {
  Value v = Value::parse(text);
  auto r = ValueIn(v).read_variant(names);
  return r.ok() ? "(index " + std::to_string(*r) + ")" : r.error().message();
}

TEST(JsonReaderValue, VariantsFromStringsAndSingleMemberMaps) {
  struct Case {
    const char* json;
    std::string_view result;
  };
  // A variant is a string or a map of one member, and that member's value must be null: `true` is
  // refused as not a unit. Names match by exact case, and an empty map gets the same refusal as
  // one with two members.
  const Case cases[] = {
      {R"("reviewUncertain")", "(index 1)"},
      {R"({"reviewUncertain":null})", "(index 1)"},
      {R"({"reviewUncertain":true})", "invalid type: boolean `true`, expected unit"},
      {R"("ReviewUncertain")",
       "unknown variant `ReviewUncertain`, expected one of `fullyAutomatic`, `reviewUncertain`, "
       "`previewAll`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"previewAll":null,"fullyAutomatic":null})", "invalid value: map, expected map with a single key"},
      {"null", "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"3", "invalid type: integer `3`, expected string or map"},
  };
  for (const Case& c : cases) EXPECT_EQ(variant_error(c.json, kLevels), c.result) << c.json;
  // With two names the message joins them by "or"; the three of kLevels are listed after "one of".
  EXPECT_EQ(variant_error(R"("Beside")", kOriginals),
            "unknown variant `Beside`, expected `originals` or `beside`");
}

TEST(JsonReaderValue, IntegersByRangeAndKind) {
  struct Case {
    Value value;
    std::string_view u32;
    std::string_view i32;
  };
  // Range and kind are refused in different words. One below the lowest i32, -2147483649 is an
  // invalid value, while 2024.0 is an invalid type although it is whole, and so is the string "7".
  // The limits themselves, 4294967295 for u32 and -2147483648 for i32, are still read.
  const Case cases[] = {
      {Value(4294967295u), "4294967295", "invalid value: integer `4294967295`, expected i32"},
      {Value(-1), "invalid value: integer `-1`, expected u32", "-1"},
      {Value(int64_t{-2147483648LL}), "invalid value: integer `-2147483648`, expected u32", "-2147483648"},
      {Value(int64_t{-2147483649LL}), "invalid value: integer `-2147483649`, expected u32",
       "invalid value: integer `-2147483649`, expected i32"},
      {Value(2024.0), "invalid type: floating point `2024.0`, expected u32",
       "invalid type: floating point `2024.0`, expected i32"},
      {Value("7"), "invalid type: string \"7\", expected u32", "invalid type: string \"7\", expected i32"},
  };
  for (const Case& c : cases) {
    auto u = ValueIn(c.value).read_u32("u32");
    auto i = ValueIn(c.value).read_i32("i32");
    EXPECT_EQ(u.ok() ? std::to_string(*u) : u.error().message(), c.u32) << c.value.dump();
    EXPECT_EQ(i.ok() ? std::to_string(*i) : i.error().message(), c.i32) << c.value.dump();
  }
}

TEST(JsonReaderValue, ArraysLongerThanTheRecordAreRefusedWithTheirLength) {
  constexpr std::array<std::string_view, 2> keys = {"a", "b"};
  RecordShape shape{"Pair", keys, 0, 0};
  Value v = Value::parse("[true,false,true,false]");
  int read = 0;
  // The callback accepts whatever it is given, so the refusal can only come from read_record,
  // which holds the array's four elements against the shape's two keys.
  auto r = read_record(ValueIn(v), shape, [&](size_t, ValueIn) -> Result<void> {
    ++read;
    return {};
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid length 4, expected fewer elements in array");
}

}  // namespace
}  // namespace tarnel::json
