// The program's own words, as the build collects them from its sources
// (tools/collect_log_templates.cpp): every log record's format, every
// panic's text or format, the words passed as log::own and the log targets.
// A pending crash file read back keeps a log line or a message only when it
// is one of these with its values filled as the writer fills them; any other
// text there is not the program's, whoever wrote the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnel::app {

// A source file as a panic's location names it, and how many lines it has.
struct SourceFile {
  std::string_view path;  // "src/app/logging.cpp"
  uint32_t lines;
};

struct ProgramWords {
  std::span<const std::string_view> log_templates;
  std::span<const std::string_view> message_templates;
  std::span<const std::string_view> own_words;
  std::span<const std::string_view> targets;
  std::span<const SourceFile> source_files;
};

// The table made when the program was built (a source the build generates).
const ProgramWords& program_words();

// True when `text`, its marked values already replaced, is `format` (a
// format string: "{…}" a value, "{{" and "}}" a brace) with each value as a
// record gives it: one of the placeholders the program writes (a mark's
// kind's, "[error: os error 13]", or one the scrubber puts; no other word in
// brackets), a whole number as the formatter writes one (at most 20 digits,
// no digit, point or sign glued to it: "880512-2047316" is no two numbers),
// true or false, or one of `own_words`. The ways a line can be read are
// bounded in number, so a forged line is refused in bounded time.
bool fills_template(std::string_view text, std::string_view format,
                    std::span<const std::string_view> own_words);

// A log line of a pending crash file as the writer would have written it:
//   [2026-01-31][09:05:00][tarnel_lib::engine][WARN] moved [path] after 3 tries
// The date, time and level stand in their form, the target when it is one
// of the program's, the message when it fills one of the program's record
// formats; each other part is "[value]", and a line without that head is
// "[value]" whole. Marks an older build left are replaced first.
std::string log_line_in_writer_form(std::string_view line);

// True when `message`, its marks replaced, fills one of the program's panic
// texts or formats.
bool is_program_panic_text(std::string_view message);

}  // namespace tarnel::app
