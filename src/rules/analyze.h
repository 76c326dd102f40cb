// Document analysis: the text of one file in, its kind, details, language,
// reasons, concerns and confidence out. Pure computation on the arguments
// and on read-only tables built once; safe to call from several threads.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "rules/analysis.h"
#include "store/naming_rules.h"

namespace tarnel::rules {

// Never fails: text without readable content gives a concern and confidence 0.
// `from_ocr` says the text came from text recognition (or that recognition
// was tried), which that concern then says.
DocAnalysis analyze_document(std::string_view text, std::span<const store::CustomType> custom_types,
                             bool from_ocr = false);

// Builds the shared tables and compiles (and JIT-compiles) every pattern, so
// that the first document pays none of it. A program calls it once at start,
// in the background; a document analysed meanwhile waits for the tables it
// needs. Safe to call more than once.
void prepare_analysis();

// The running confidence clamped to 0..1 and rounded to two decimals, halves
// away from zero.
float final_confidence(float running);

}  // namespace tarnel::rules
