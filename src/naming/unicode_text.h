// The text helpers the naming code shares: scalar values of a UTF-8 text,
// the White_Space, Alphabetic and numeric classes and full lower-casing (from
// the common Unicode helpers), and ASCII-only folding. Internal to the naming
// module; names and folder rules count and classify characters, never bytes.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::naming::text {

// The scalar values of `s`; an ill-formed byte sequence reads as U+FFFD.
std::u32string decode(std::string_view s);
std::string encode(std::u32string_view s);
void append_utf8(std::string& out, char32_t c);

// Number of scalar values (ill-formed sequences count one each).
size_t char_count(std::string_view s);

bool is_white_space(char32_t c);
// Alphabetic, or a number of the categories Nd, Nl or No.
bool is_letter_or_number(char32_t c);

// `s` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view s);
// `s` without leading and trailing characters of `set` (ASCII only).
std::string_view trim_ascii(std::string_view s, std::string_view set);

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view s);

char ascii_upper(char c);
char ascii_lower(char c);
std::string ascii_upper(std::string_view s);
bool equal_ascii_ci(std::string_view a, std::string_view b);

}  // namespace tarnel::naming::text
