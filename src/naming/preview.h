// The naming preview: what an edited, not yet saved, naming configuration
// would do to a document: the name it would get, the folder it would move to,
// or why it would wait in review. Built from the same pieces as processing
// (rule choice, statement digits, name rendering, destination rules), so what
// the page shows is what would happen. Computes only; touches no file.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/doc_fields.h"
#include "store/naming_rules.h"

namespace tarnel::naming {

struct NamingPreviewRow {
  std::string source;  // a file name or a sample's title
  bool sample = false;
  std::optional<std::string> document_type;
  std::string template_;              // the template that applies
  std::optional<std::string> name;    // null when too few details were found
  std::optional<std::string> folder;  // null: stays, no base folder, or refused
  std::optional<std::string> note;    // why it would wait in review
  bool operator==(const NamingPreviewRow&) const = default;
};

// The row as the page receives it: keys "source", "sample", "documentType",
// "template", "name", "folder", "note" in this order.
nlohmann::ordered_json preview_row_json(const NamingPreviewRow& row);

struct PreviewSample {
  std::string_view source;
  store::DocFields fields;
};

// The four sample documents every preview shows, in order, each as a PDF.
const std::array<PreviewSample, 4>& preview_sample_documents();

// One row for a document with `fields` (copied, not changed) and file
// extension `extension` (no dot; may be empty). `statement_digits` is the
// saved statementAccountDigits setting. `base` is the folder the document
// lies in; without it folders are not previewed. Never fails.
NamingPreviewRow preview_naming_rows(const store::NamingRules& rules, bool statement_digits,
                                     std::string source, bool sample, store::DocFields fields,
                                     std::string_view extension,
                                     const std::optional<std::filesystem::path>& base);

}  // namespace tarnel::naming
