// UTF-8 checks shared by every module that stores or shows outside text.
// Every reading of UTF-8 in the program walks it with utf8_sequence_length,
// so one text is valid, decoded and made lossy by the same rules.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Length of the well-formed sequence starting at text[i] (i < size), or 0
// when the bytes there start none.
size_t utf8_sequence_length(std::string_view text, size_t i);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Appends code point `cp` (at most U+10FFFF, not a surrogate) encoded as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// `text` with U+FFFD for each maximal subpart of an ill-formed sequence (a
// lead byte with the continuation bytes that could still have completed it
// goes as one; any other bad byte alone), as a lossy display form.
std::string utf8_lossy(std::string_view text);

}  // namespace tarnel
