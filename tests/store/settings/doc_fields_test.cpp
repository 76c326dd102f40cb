// The document fields inside a job's details: the sorted JSON object it is
// written as, and reading it back from a parsed value.
#include <gtest/gtest.h>

#include "store/doc_fields.h"

namespace tarnel::store {
namespace {

// Folds both outcomes into one string so that a table row can hold either. A record starts with
// "{" and the faults don't, which is how ReadingRules tells them apart.
std::string read_result(const char* text) {
  auto r = doc_fields_from_value(nlohmann::json::parse(text));
  return r.ok() ? serialize_doc_fields(*r).dump() : r.error().message();
}

TEST(DocFields, EmptyRecordWritesEveryKeySorted) {
  const std::string empty =
      R"({"account":null,"address":null,"amount":null,"buyer":null,"client":null,"currency":null,"date":null,)"
      R"("description":null,"documentNumber":null,"documentType":null,"mls":null,"seller":null,)"
      R"("stockNumber":null,"typeKey":null,"vehicle":null,"vendor":null,"vin":null})";
  // An empty field is written as null and its key stays, so the object has the same 17 keys for
  // every record.
  EXPECT_EQ(serialize_doc_fields(DocFields{}).dump(), empty);
  // Null and absent mean the same on reading: 17 nulls give back the empty record.
  EXPECT_EQ(*doc_fields_from_value(nlohmann::json::parse(empty)), DocFields{});
  DocFields f;
  // A date may lack its day or month. The missing part is written as null inside the date object,
  // and the date itself stays.
  f.date = DocDate{2024, 10, std::nullopt};
  f.vendor = "";
  EXPECT_EQ(serialize_doc_fields(f)["date"].dump(), R"({"day":null,"month":10,"year":2024})");
  // A text with ill-formed UTF-8 still gives an object that dumps.
  f.vendor = "Caf\xe9";
  // 0xE9 opens a multi-byte sequence that never continues, so it becomes U+FFFD. The replacement
  // has to happen before dump, which by default throws on ill-formed UTF-8.
  EXPECT_EQ(serialize_doc_fields(f)["vendor"].dump(), "\"Caf\uFFFD\"");
}

TEST(DocFields, FullRecordRoundTrip) {
  // Filled by position, with a different value in each of the 17 members, so a value read back
  // into the wrong field breaks the equality. Reordering the struct means reordering this list.
  DocFields f{"Invoice", "invoice", DocDate{2024, 3, 5}, "ACME", "INV-1", "12.50",
              "EUR",     "Hosting", "1 Main St",         "B",    "S",     "C",
              "MLS1",    "VIN1",    "2024 Sedan",        "ST1",  "1234"};
  EXPECT_EQ(*doc_fields_from_value(serialize_doc_fields(f)), f);
}

TEST(DocFields, ReadingRules) {
  struct Case {
    const char* text;
    const char* result;  // the record written back, or the fault
  };
  // Unknown keys are ignored. Year is the one required part of a date object, while the array form
  // needs three elements even where they are null. Numbers are checked against their type, not the
  // calendar: month -1 fails as unsigned, yet 4294967295, the largest u32, passes.
  const Case cases[] = {
      {R"({"vendor":null,"other":[1,{}]})", R"(null)"},
      {R"({"vendor":""})", R"("")"},
      {R"({"vendor":5})", "invalid type: integer `5`, expected a string"},
      {R"({"date":{"month":3}})", "missing field `year`"},
      {R"({"date":{"year":2024}})", R"({"day":null,"month":null,"year":2024})"},
      {R"({"date":{"year":2024.0}})", "invalid type: floating point `2024.0`, expected i32"},
      {R"({"date":{"year":2024,"month":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"date":{"year":2024,"month":4294967295,"extra":"x"}})",
       R"({"day":null,"month":4294967295,"year":2024})"},
      {R"({"date":[2024,null,null]})", R"({"day":null,"month":null,"year":2024})"},
      {R"({"date":[2024,3]})", "invalid length 2, expected struct DocDate with 3 elements"},
      {R"({"date":[2024,3,5,1]})", "invalid length 4, expected fewer elements in array"},
      {R"({"date":"2024-03-05"})", "invalid type: string \"2024-03-05\", expected struct DocDate"},
      {"null", "invalid type: null, expected struct DocFields"},
      {R"("fields")", "invalid type: string \"fields\", expected struct DocFields"},
      {"[null,null,null]", "invalid length 3, expected struct DocFields with 17 elements"},
  };
  for (const Case& c : cases) {
    std::string got = read_result(c.text);
    // A successful read yields the full 17-key object, so it is cut down to the member under test:
    // date if the input mentions it, otherwise vendor. For the first row that leaves just null.
    if (got.starts_with("{")) {
      auto parsed = nlohmann::json::parse(got);
      got = (std::string_view(c.text).find("date") != std::string_view::npos ? parsed["date"]
                                                                             : parsed["vendor"])
                .dump();
    }
    EXPECT_EQ(got, c.result) << c.text;
  }
  nlohmann::json array = nlohmann::json::array();
  // The array form follows the struct's member order, not the sorted key order. Index 2 is the
  // date, which must be null because "v" is not a date; the other 16 members are texts.
  for (int i = 0; i < 17; ++i) array.push_back(i == 2 ? nlohmann::json(nullptr) : nlohmann::json("v"));
  auto r = doc_fields_from_value(array);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->account, "v");
  EXPECT_FALSE(r->date);
}

}  // namespace
}  // namespace tarnel::store
