// The details found in one document, kept as the member "fields" of a job's
// details JSON and returned to the assistant in the same form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace tarnel::store
