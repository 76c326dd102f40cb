// UTF-8 checks shared by every module that stores or shows outside text.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Appends code point `cp` (at most U+10FFFF, not a surrogate) encoded as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// `text` with every ill-formed sequence replaced by U+FFFD, as a lossy
// display form.
std::string utf8_lossy(std::string_view text);

}  // namespace tarnel
