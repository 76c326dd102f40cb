// Bytes as lowercase hexadecimal and back: how a path, which on Linux is any
// bytes, travels in JSON text, which must be UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

std::string hex_encode(std::string_view bytes);

// The bytes, or nullopt for an odd length or a character that is not a
// lowercase hexadecimal digit.
std::optional<std::string> hex_decode(std::string_view hex);

}  // namespace tarnel
