// Text of Word documents and presentations: ZIP archives of XML parts, read
// with one pattern per pair of tag names rather than a full XML parser. The
// contents of the text-run elements are kept (character references decoded)
// and every paragraph end becomes a line feed. Format conversion reuses both
// functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/file_read.h"

namespace tarnel::extract {

inline constexpr uint64_t OFFICE_MAX_ENTRIES = 5000;
inline constexpr uint64_t OFFICE_PART_LIMIT = 16ull << 20;

// The text of the named parts that exist, in the order given, each part's text
// followed by one line feed; or the sentence for the user that says why not.
// The text may hold NUL characters (from "&#0;"): it is a byte string with a
// length, never to be cut at its first zero byte.
struct OfficeFailure {
  std::string message;
};
std::variant<std::string, OfficeFailure> read_office_text(const std::filesystem::path& path,
                                                          const std::vector<std::string>& part_names,
                                                          std::string_view text_tag,
                                                          std::string_view paragraph_tag);
// The same of a file opened already. A part longer than OFFICE_PART_LIMIT
// is read up to the limit (less the unfinished character the limit may end
// in), and `cut`, when given, is set: the text is then only the start of
// the document's.
std::variant<std::string, OfficeFailure> read_office_text(const platform::OpenedFile& file,
                                                          const std::vector<std::string>& part_names,
                                                          std::string_view text_tag,
                                                          std::string_view paragraph_tag,
                                                          bool* cut = nullptr);

// Whether `bytes`, read up to a limit (`cut` when the limit ended them), are
// UTF-8: a cut read loses the at most three bytes of the character the
// limit ended inside.
bool settle_cut_utf8(std::string& bytes, bool cut);

// Replaces "&#N;", "&#xH;" and the five XML entities in one pass; a reference
// to a number that is no Unicode scalar value is removed. Anything else that
// starts with "&" stays as it is.
std::string decode_xml_entities(std::string_view text);

}  // namespace tarnel::extract
