// The table of whole documents under tests/fixtures/whole-documents: each row
// a document the table describes (a PDF of placed rows, a workbook, a Word
// document, a text file), built here with real tools, and the kind, date,
// amount, vendor and number its analysis must give or must not give. The
// test that runs it and the benchmark that prints its tallies share this,
// so it uses no test framework.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules/analysis.h"

namespace tarnel::test {

enum class DocField { Kind, Date, Amount, Vendor, Number };
inline constexpr std::array<DocField, 5> kDocFields = {DocField::Kind, DocField::Date, DocField::Amount,
                                                       DocField::Vendor, DocField::Number};
// "kind", "date", "amount", "vendor", "number": the keys of a row's "expect".
std::string_view field_key(DocField field);

// What a row says of one field: exactly `value`, nothing (`value` empty), or
// anything but the `refused` values (when there are some).
struct FieldExpectation {
  std::optional<std::string> value;
  std::vector<std::string> refused;
};

struct WholeDocument {
  std::string name;  // the file's name; its extension says how it is built
  std::string language;
  std::string note;  // what the row holds, for a failure message
  nlohmann::json source;
  std::array<FieldExpectation, 5> expected;  // in the order of kDocFields
};

// The rows of the table file `path`; `error` says what is wrong with the
// file (its line, a key missing), and then nothing is returned.
std::vector<WholeDocument> read_whole_documents(const std::filesystem::path& path, std::string& error);
// The table in the fixtures folder (TARNEL_FIXTURES, else tests/fixtures).
std::filesystem::path whole_documents_file();

// Writes the row's document at `dir`/name; returns what went wrong, or empty.
std::string write_whole_document(const WholeDocument& doc, const std::filesystem::path& dir);

// The fields of an analysis as the table writes them: the kind's key, the
// date "2025-03-05", the amount with its currency "57.60 GBP", the vendor,
// the document number.
std::array<std::optional<std::string>, 5> field_values(const rules::DocAnalysis& analysis);

enum class Verdict { Right, Absent, Wrong };
// Right: the value expected, or none where none is; Absent: none where one
// is expected (or where only values are refused); Wrong: any other value,
// or a refused one.
Verdict judge(const FieldExpectation& expected, const std::optional<std::string>& got);
// Whether a row's field passes: right, or absent where only values are
// refused.
inline bool passes(const FieldExpectation& expected, Verdict verdict) {
  return verdict == Verdict::Right || (!expected.refused.empty() && verdict == Verdict::Absent);
}

}  // namespace tarnel::test
