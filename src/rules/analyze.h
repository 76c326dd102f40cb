// Document analysis: the text of one file in, its kind, details, language,
// reasons, concerns and confidence out. Pure computation on the arguments
// and on read-only tables built once; safe to call from several threads.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rules/analysis.h"
#include "store/naming_rules.h"

namespace tarnel::rules {

// Where a document's text came from, which the concern about a text without
// readable content tells the user, and which of its lines are the
// document's own.
enum class TextOrigin : uint8_t {
  MaybeScan,  // a file of a kind OCR reads, not read by it (a PDF's text layer), or not said
  Ocr,        // text recognition read the file, or tried to
  NotAScan,   // a file of a kind OCR never reads: text, CSV, Word, presentations
  // A workbook's first sheet: its first line is the sheet's name, the
  // writer's label for its tab, which no step reads; its rows follow. No
  // scan either.
  Sheet,
};

// The language a text's words are in ("de"), by the phrases
// `analyze_document` knows of each language, English among them; empty when
// they tell none.
std::string language_of_words(std::string_view text);

// Never fails: text without readable content gives a concern and confidence 0.
DocAnalysis analyze_document(std::string_view text, std::span<const store::CustomType> custom_types,
                             TextOrigin origin = TextOrigin::MaybeScan);

// Builds the shared tables and compiles (and JIT-compiles) every pattern, so
// that the first document pays none of it. A program calls it once at start,
// in the background; a document analysed meanwhile waits for the tables it
// needs. Safe to call more than once.
void prepare_analysis();

// The running confidence clamped to 0..1 and rounded to two decimals, halves
// away from zero.
float final_confidence(float running);

}  // namespace tarnel::rules
