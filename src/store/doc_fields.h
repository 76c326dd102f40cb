// The details found in one document, kept as the member "fields" of a job's
// details JSON and returned to the assistant in the same form.
//
// Written as a generic JSON value whose object keeps its keys in ascending
// byte order; read back from an already parsed value. The reading errors are
// AppError::Json values with the fixed fault texts of common/json_reader.h;
// what an unreadable record means is the caller's decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tarnel::store {

struct DocDate {
  int32_t year = 0;
  std::optional<uint32_t> month;  // 1..12 when the producer knows it; not checked
  std::optional<uint32_t> day;    // 1..31 when the producer knows it; not checked
  bool operator==(const DocDate&) const = default;
};

// Every field is optional; absent is distinct from an empty text. The field
// order is the order of the array form of the JSON reader.
struct DocFields {
  std::optional<std::string> document_type;  // "documentType"
  std::optional<std::string> type_key;       // "typeKey"
  std::optional<DocDate> date;
  std::optional<std::string> vendor;
  std::optional<std::string> document_number;  // "documentNumber"
  std::optional<std::string> amount;
  std::optional<std::string> currency;
  std::optional<std::string> description;
  std::optional<std::string> address;
  std::optional<std::string> buyer;
  std::optional<std::string> seller;
  std::optional<std::string> client;
  std::optional<std::string> mls;
  std::optional<std::string> vin;
  std::optional<std::string> vehicle;
  std::optional<std::string> stock_number;  // "stockNumber"
  std::optional<std::string> account;
  bool operator==(const DocFields&) const = default;
};

// All 17 keys, texts as strings or null; "date" null or an object with
// "year", "month" and "day" (integer or null). Keys come out sorted.
nlohmann::json serialize_doc_fields(const DocFields& fields);

// An object (the 17 names, others skipped, null leaves a text absent, no key
// required) or an array of exactly 17 values in declaration order.
Result<DocFields> doc_fields_from_value(const nlohmann::json& value);
// null (absent), an object ("year" required, "month" and "day" null or
// numbers) or an array of exactly year, month, day.
Result<std::optional<DocDate>> doc_date_from_value(const nlohmann::json& value);
// The fields of a stored value as they may be used: the reader keeps what
// was written, so a month outside 1..12 or a day outside 1..31 (a stored
// text edited by hand, an old or foreign writer) is dropped here rather than
// shown or put in a file name.
DocFields usable_doc_fields(DocFields fields);

// A JSON integer that fits; a floating-point number is refused even when it
// is whole.
Result<uint32_t> value_to_u32(const nlohmann::json& value);
Result<int32_t> value_to_i32(const nlohmann::json& value);

}  // namespace tarnel::store
