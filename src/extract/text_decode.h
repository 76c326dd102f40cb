// Plain-text helpers of extraction: decoding a text file's bytes by its
// byte-order mark, and the cap on extracted text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel::extract {

// The most characters (Unicode scalar values) an extraction returns.
inline constexpr size_t MAX_EXTRACTED_CHARS = 200'000;

// Decodes a text file's bytes by what they declare: a UTF-8 mark is dropped,
// FF FE / FE FF start UTF-16 little / big endian (an odd last byte ignored).
// Undeclared bytes are UTF-8 when they are valid UTF-8, else the legacy code
// page they were written in (Windows-1252, Shift_JIS, CP949, GB18030 or
// Big5, by ICU's charset detector and what decodes cleanly). Invalid input
// of a declared form becomes U+FFFD (one per maximal invalid subsequence in
// UTF-8, one per unpaired surrogate in UTF-16). Never fails. `language`, the
// user's language code ("ja", "ko", "zh-Hans", "zh-Hant") when known, settles
// which of the East Asian code pages that decode the bytes they are in.
std::string decode_text_bytes(std::string_view bytes, std::string_view language = {});

// `text` (valid UTF-8) cut to its first MAX_EXTRACTED_CHARS characters, on a
// character boundary.
std::string truncate_text(std::string text);

}  // namespace tarnel::extract
