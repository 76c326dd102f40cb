// The report record that the user can send to the maker: a crash report made
// by the crash hook (report_crash.h) or a problem report made on request.
// Its JSON form is the content of "crash-pending.json" and what the page
// receives; the upload body (report_submission_body) lists keys sorted.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_reader.h"
#include "common/result.h"

namespace tarnel::app {

struct Report {
  std::string kind;  // "crash" or "problem"
  std::string version;
  std::string os;
  std::string time;
  std::string message;
  std::optional<std::string> location;
  std::vector<std::string> frames;
  std::vector<std::string> log;
  std::vector<std::string> app;

  bool operator==(const Report&) const = default;
};

// One compact JSON object, the nine keys in declared order, `location` null
// when absent, non-ASCII written as UTF-8.
std::string serialize_report(const Report& report);

// The reader: an object with the nine keys in any order (others skipped,
// all but `location` required, none twice) or an array of the nine values.
// The text form reads a whole JSON text: a key given twice is seen, and
// anything but white space after the value is refused.
Result<Report> read_report_text(std::string_view text);
Result<Report> read_report_value(const json::Value& value);

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00" in UTC: the fewest of
// 3, 6 or 9 digits that show the sub-second part exactly, none when it is 0.
std::string report_time_text(std::chrono::system_clock::time_point when);

// The upload body: {"email","note","report"} with sorted keys at every level;
// the e-mail address trimmed of white space and cut to 254 characters, the
// note cut to 2000 characters (code points, never splitting one).
std::string report_submission_body(const Report& report, std::string_view note, std::string_view email);

// The first `count` characters of valid UTF-8 `text`.
std::string_view first_chars(std::string_view text, size_t count);

}  // namespace tarnel::app
