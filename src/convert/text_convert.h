// Conversions that work on a file's text alone: web pages to plain text (a
// tag stripper with a fixed vocabulary, not an HTML parser), plain text to an
// HTML page, and Markdown to HTML (md4c, tables and strikethrough, raw HTML
// off) or to plain text (CommonMark without extensions). Only
// `read_text_file` touches the disk; the rest never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnel::convert {

inline constexpr uint64_t MAX_TEXT_READ = 16 * 1024 * 1024;

// The file of at most 16 MiB (a larger one: "The file is larger than 16 MB,
// too large to convert."), decoded by its byte-order mark (else as UTF-8,
// invalid bytes replaced). Failure: "Couldn't read the file: {}".
Result<std::string> read_text_file(const std::filesystem::path& path);

std::string html_to_text(std::string_view html);
std::string text_to_html(std::string_view text);
// The Markdown conversions fail only when md4c's libraries cannot be loaded
// ("Couldn't convert the Markdown file: could not load …").
Result<std::string> markdown_to_text(std::string_view markdown);
Result<std::string> markdown_to_html(std::string_view markdown);
// The page around a body: doctype, UTF-8, the escaped title.
std::string html_document(std::string_view title, std::string_view body);
// & < > and " escaped; apostrophes stay.
std::string escape_html(std::string_view text);

}  // namespace tarnel::convert
