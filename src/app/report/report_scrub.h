// Scrubbing of the texts a report takes from the program's state (the crash
// message and location, the call-stack lines, the log lines). Each value a
// log record marked (common/log_marks.h) becomes its kind's placeholder
// first, whatever it holds. Then, for what is left and for what the program
// did not write itself (a library's message, a line without marks), secrets
// (account and card numbers, credentials, tokens, private keys, access
// keys), links, e-mail addresses, paths (relative ones too, though not the
// program's own source locations), quoted names, document file names and
// long identifiers become placeholders, by rules applied in a fixed order.
#pragma once

#include <string>
#include <string_view>

#include "app/report/report.h"

namespace tarnel::app {

// `text` with its marked values replaced, then the rules applied in order,
// each to the previous one's result. Invalid UTF-8 is made valid first
// (U+FFFD). A rule that gives up on a text
// (the matcher's limits) makes the whole result "[removed]", so no unscrubbed
// text goes out. Never fails; thread-safe (the rules are built once).
std::string scrub_report_text(std::string_view text);

// Every text of `report` but its kind, scrubbed. A report is scrubbed when it
// is made and again whenever it is shown or sent, since the pending file and
// the page's copy can come from elsewhere than this program; scrubbing an
// already scrubbed text leaves it as it is.
void scrub_report(Report& report);

}  // namespace tarnel::app
