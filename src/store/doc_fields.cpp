// The JSON form of the document fields inside a job's details.
#include "store/doc_fields.h"

#include <array>

#include "common/json_reader.h"
#include "common/utf8.h"

namespace tarnel::store {
namespace {

using json::ValueIn;

// Converts DocFields to a JSON object and back. kFieldKeys and kTextFields are parallel tables:
// one index gives a field's key and its member, and both directions walk them, so an entry added
// or moved in one must be added or moved in the other. The date, at index 2, goes through
// doc_date_from_value instead of the text path. Reading checks types but not calendar ranges;
// usable_doc_fields drops parts out of range as a separate step that the caller makes.
constexpr std::array<std::string_view, 17> kFieldKeys = {
    "documentType", "typeKey",     "date",    "vendor",      "documentNumber", "amount",
    "currency",     "description", "address", "buyer",       "seller",         "client",
    "mls",          "vin",         "vehicle", "stockNumber", "account"};
constexpr std::array<std::string_view, 3> kDateKeys = {"year", "month", "day"};

constexpr json::RecordShape kFieldsShape{"DocFields", kFieldKeys, 0, kFieldKeys.size()};
// Bit i of the third value makes key i required: 0b001 asks for "year" alone, so {"year": 2020} is
// a full date with month and day empty. kFieldsShape has 0 there and requires no key.
constexpr json::RecordShape kDateShape{"DocDate", kDateKeys, 0b001, kDateKeys.size()};

// The text fields in the order of kFieldKeys; "date" (index 2) has none.
using TextField = std::optional<std::string> DocFields::*;
// The size is fixed at 17, so leaving out an entry still compiles: the later ones shift and the
// last becomes a null pointer, which serialize_doc_fields skips without a word.
constexpr std::array<TextField, 17> kTextFields = {&DocFields::document_type,
                                                   &DocFields::type_key,
                                                   nullptr,
                                                   &DocFields::vendor,
                                                   &DocFields::document_number,
                                                   &DocFields::amount,
                                                   &DocFields::currency,
                                                   &DocFields::description,
                                                   &DocFields::address,
                                                   &DocFields::buyer,
                                                   &DocFields::seller,
                                                   &DocFields::client,
                                                   &DocFields::mls,
                                                   &DocFields::vin,
                                                   &DocFields::vehicle,
                                                   &DocFields::stock_number,
                                                   &DocFields::account};

// Null is taken first because it is a valid "unknown" here, while anything else must pass read_u32
// or the error goes to the caller.
Result<std::optional<uint32_t>> read_optional_u32(ValueIn in) {
  TRY_ASSIGN(bool is_null, in.take_null());
  if (is_null) return std::optional<uint32_t>();
  TRY_ASSIGN(uint32_t n, in.read_u32("u32"));
  return std::optional<uint32_t>(n);
}

// Texts found in documents should be UTF-8 already; one that is not would
// make every later dump of the job's details throw, so it is written with
// U+FFFD in place of the ill-formed bytes.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  if (!is_valid_utf8(*text)) return utf8_lossy(*text);
  return *text;
}

nlohmann::json number_or_null(const std::optional<uint32_t>& n) {
  // Both branches are made JSON values by hand, since a uint32_t and a nullptr have no common type
  // for the conditional.
  return n ? nlohmann::json(*n) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json serialize_doc_fields(const DocFields& fields) {
  nlohmann::json out = nlohmann::json::object();
  for (size_t i = 0; i < kFieldKeys.size(); ++i) {
    if (kTextFields[i]) out[std::string(kFieldKeys[i])] = text_or_null(fields.*kTextFields[i]);
  }
  if (fields.date) {
    // Added after the texts, yet it comes out between "currency" and "description", because the
    // object sorts its keys.
    out["date"] = nlohmann::json{{"year", fields.date->year},
                                 {"month", number_or_null(fields.date->month)},
                                 {"day", number_or_null(fields.date->day)}};
  } else {
    out["date"] = nullptr;
  }
  return out;
}

Result<DocFields> doc_fields_from_value(const nlohmann::json& value) {
  DocFields fields;
  TRY(json::read_record(ValueIn(value), kFieldsShape, [&](size_t index, ValueIn in) -> Result<void> {
    // Must come before the text path: kTextFields[2] is null, and using it to reach a member would
    // be undefined behaviour.
    if (index == 2) {
      TRY_ASSIGN(fields.date, doc_date_from_value(in.get()));
      return {};
    }
    TRY_ASSIGN(bool is_null, in.take_null());
    std::optional<std::string>& field = fields.*kTextFields[index];
    if (is_null) {
      field.reset();
      return {};
    }
    TRY_ASSIGN(std::string text, in.read_string("a string"));
    field = std::move(text);
    return {};
  }));
  return fields;
}

Result<std::optional<DocDate>> doc_date_from_value(const nlohmann::json& value) {
  ValueIn in(value);
  TRY_ASSIGN(bool is_null, in.take_null());
  // Null is a successful read without a date, distinct from the error that a malformed date
  // returns.
  if (is_null) return std::optional<DocDate>();
  DocDate date;
  TRY(json::read_record(in, kDateShape, [&](size_t index, ValueIn field) -> Result<void> {
    if (index == 0) {
      TRY_ASSIGN(date.year, field.read_i32("i32"));
    } else if (index == 1) {
      TRY_ASSIGN(date.month, read_optional_u32(field));
    } else {
      TRY_ASSIGN(date.day, read_optional_u32(field));
    }
    return {};
  }));
  return std::optional<DocDate>(date);
}

Result<uint32_t> value_to_u32(const nlohmann::json& value) {
  return ValueIn(value).read_u32("u32");
}

DocFields usable_doc_fields(DocFields fields) {
  if (fields.date) {
    DocDate& date = *fields.date;
    // Each part is judged alone, and the year is kept as it is. Month 13 with day 31 loses only
    // the month, and month 2 with day 31 keeps both, since the day is not compared with the
    // month's length.
    if (date.month && (*date.month < 1 || *date.month > 12)) date.month.reset();
    if (date.day && (*date.day < 1 || *date.day > 31)) date.day.reset();
  }
  return fields;
}

Result<int32_t> value_to_i32(const nlohmann::json& value) {
  return ValueIn(value).read_i32("i32");
}

}  // namespace tarnel::store
