// Plain-text helpers of extraction: decoding a text file's bytes by its
// byte-order mark, and the cap on extracted text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel::extract {

// The most characters (Unicode scalar values) an extraction returns.
inline constexpr size_t MAX_EXTRACTED_CHARS = 200'000;

// Decodes a text file's bytes: a UTF-8 mark is dropped, FF FE / FE FF start
// UTF-16 little / big endian (an odd last byte ignored), anything else is
// UTF-8. Invalid input becomes U+FFFD (one per maximal invalid subsequence in
// UTF-8, one per unpaired surrogate in UTF-16). Never fails.
std::string decode_text_bytes(std::string_view bytes);

// `text` (valid UTF-8) cut to its first MAX_EXTRACTED_CHARS characters, on a
// character boundary.
std::string truncate_text(std::string text);

}  // namespace tarnel::extract
