// The vocabulary of format conversion: the thirteen formats a file can be or
// become, the kinds of source file, which targets each kind may go to, and
// the size a source may have before any conversion work starts.
#pragma once

#include "platform/file_read.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tarnel::convert {

// In the order every list of formats shows them.
enum class ConvertFormat : uint8_t { Pdf, Jpg, Png, Webp, Tiff, Xlsx, Csv, Docx, Doc, Rtf, Odt, Html, Txt };

inline constexpr std::array<ConvertFormat, 13> ALL_FORMATS = {
    ConvertFormat::Pdf,  ConvertFormat::Jpg,  ConvertFormat::Png,  ConvertFormat::Webp, ConvertFormat::Tiff,
    ConvertFormat::Xlsx, ConvertFormat::Csv,  ConvertFormat::Docx, ConvertFormat::Doc,  ConvertFormat::Rtf,
    ConvertFormat::Odt,  ConvertFormat::Html, ConvertFormat::Txt};

// A source file's own format; none when it is none of the thirteen.
using CurrentFormat = std::optional<ConvertFormat>;

// The kind of a file as a conversion source (stored as 0 to 6).
enum class ConvertKind : uint8_t { Image, Pdf, Spreadsheet, Document, WebPage, Text, Markdown };

// "pdf", "jpg", ...: what the database stores, commands exchange, and every
// produced file's extension.
std::string_view format_id(ConvertFormat format);
// The English display name: "PDF", "Excel", "Word 97–2004", ...
std::string_view format_label(ConvertFormat format);
// Exactly one of the ids, or "jpeg" (Jpg) or "tif" (Tiff); case matters.
std::optional<ConvertFormat> parse_format_id(std::string_view text);

// "Image", "PDF", "Spreadsheet", "Document", "Web page", "Text", "Markdown".
std::string_view kind_label(ConvertKind kind);

// The targets a source of `kind` in format `current` may be converted to, in
// format order, the current format left out.
std::vector<ConvertFormat> target_formats(ConvertKind kind, CurrentFormat current);

// The most bytes a source of `kind` may have (40, 64 or 16 MiB).
uint64_t convert_size_limit(ConvertKind kind);

// "The file is larger than {} MB, too large to convert." for `limit_bytes`.
std::string too_large_to_convert(uint64_t limit_bytes);

// A refusal whose message is the sentence the user reads, as it stands.
inline AppError sentence(std::string_view text) {
  return AppError::invalid(std::string(text));
}

// Nothing, or the user's sentence: "Couldn't read the file: {}" when the
// open file's length cannot be read, "The file is larger than {} MB, too
// large to convert." when it is over `limit_bytes`. Checked on the
// descriptor that is read, not on a name that may lead elsewhere by then.
std::optional<std::string> check_convert_size(const platform::UniqueFd& file, uint64_t limit_bytes);

}  // namespace tarnel::convert
