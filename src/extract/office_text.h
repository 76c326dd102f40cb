// The text of Word documents, presentations and OpenDocument texts: what
// the document shows, paragraph by paragraph. A paragraph ends in a line
// feed; a tab stands as a tab and a line break as a line feed, so the words
// on either side stay apart; text boxes and frames anchored inside a
// paragraph start a line of their own. Left out is what the reader of the
// document does not see as its text: tracked deletions and moved-away text,
// comments, the change marks' authors and dates, field instructions, the
// alternative text and embedded data of pictures, and the second rendering
// an Office file keeps for older programs (a text box is read once). An
// OpenDocument footnote or endnote stands on its own line after the
// paragraph that cites it, behind its mark.
//
// The main part of a Word document is the one its package names
// (office_package.h). A document saved with a password, an encrypted Office
// Open XML package in a compound file or an OpenDocument file whose content
// is encrypted, says so. Format conversion reuses these functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "platform/file_read.h"

namespace tarnel::extract {

inline constexpr uint64_t OFFICE_MAX_ENTRIES = 5000;
inline constexpr uint64_t OFFICE_PART_LIMIT = 16ull << 20;

// What the user is told of a password-protected document, on every road
// that reads one.
inline constexpr std::string_view DOCUMENT_PROTECTED_MESSAGE = "The document is password-protected.";
// What the user is told of a Word or PowerPoint 97-2003 document, whatever
// it is named: screening tells the same of a .doc or .ppt.
inline constexpr std::string_view OLDER_OFFICE_MESSAGE =
    "Older Office formats (.doc, .ppt) are not supported; left unchanged.";

// The text, each part's followed by one line feed (a Word document's main
// part; the first three slides of a presentation in the order it shows
// them, those that exist, office_package.h); or the sentence for the user
// that says why not. The text may hold NUL characters (from "&#0;"): it is
// a byte string with a length, never to be cut at its first zero byte.
struct OfficeFailure {
  std::string message;
};
enum class OfficeDocument { Word, Slides };
std::variant<std::string, OfficeFailure> read_office_text(const std::filesystem::path& path,
                                                          OfficeDocument kind);
// The same of a file opened already. A part longer than OFFICE_PART_LIMIT
// is read up to the limit (less the unfinished character the limit may end
// in), and `cut`, when given, is set: the text is then only the start of
// the document's.
std::variant<std::string, OfficeFailure> read_office_text(const platform::OpenedFile& file,
                                                          OfficeDocument kind, bool* cut = nullptr);

// The text of an OpenDocument text file's body (content.xml), as above; a
// text that would grow past the part's own size (its counted spaces) ends
// there and is cut.
std::variant<std::string, OfficeFailure> read_odf_text(const platform::OpenedFile& file, bool* cut = nullptr);

// The texts of one part given as its XML (valid UTF-8): a Word document's
// body, a slide, an OpenDocument content part. At most `max_bytes` of text;
// `cut` is set when there was more.
std::string word_part_text(std::string_view xml);
std::string slide_part_text(std::string_view xml);
std::string odf_content_text(std::string_view xml, uint64_t max_bytes, bool* cut = nullptr);

// Replaces "&#N;", "&#xH;" and the five XML entities in one pass; a reference
// to a number that is no Unicode scalar value is removed. Anything else that
// starts with "&" stays as it is.
std::string decode_xml_entities(std::string_view text);

}  // namespace tarnel::extract
