// The result of analysing one document: its kind and details, its language,
// the reasons for each decision and the concerns about doubtful or missing
// values, and a confidence between 0 and 1.
#pragma once

#include <string>
#include <vector>

#include "store/doc_fields.h"

namespace tarnel::rules {

struct DocAnalysis {
  std::vector<std::string> reasons;   // in the order the steps add them
  std::vector<std::string> concerns;  // in the order the steps add them
  std::string language;               // a language code; empty without readable text
  store::DocFields fields;
  float confidence = 0.0f;  // 0..1, two decimals
  bool operator==(const DocAnalysis&) const = default;
};

}  // namespace tarnel::rules
