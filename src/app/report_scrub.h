// Scrubbing of the texts a report takes from the program's state (the crash
// message and location, the call-stack lines, the log lines): links, e-mail
// addresses, paths, quoted names, document file names and long identifiers
// become placeholders, by ten rules applied in a fixed order.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::app {

// `text` with the rules applied in order, each to the previous one's result.
// Invalid UTF-8 is made valid first (U+FFFD). A rule that gives up on a text
// (the matcher's limits) makes the whole result "[removed]", so no unscrubbed
// text goes out. Never fails; thread-safe (the rules are built once).
std::string scrub_report_text(std::string_view text);

}  // namespace tarnel::app
