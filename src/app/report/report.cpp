// The report record's JSON forms and its reader.
#include "app/report/report.h"

#include <array>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "common/utf8.h"

namespace tarnel::app {
namespace {

// Converts a Report to and from JSON. Both public readers go through the read_report template,
// over a text or a parsed value, and the read_into overloads choose the conversion by field type.
// Both writers share fill_report. A key's position in this list is also its case number in
// read_report and its bit in kReportShape, so the three must change together.
constexpr std::array<std::string_view, 9> kReportKeys = {"kind",     "version", "os",  "time", "message",
                                                         "location", "frames",  "log", "app"};
// Every key but `location` (index 5) must be given; the array form needs all nine.
constexpr json::RecordShape kReportShape{"Report", kReportKeys, 0b111011111, 9};

template <class In>
Result<std::vector<std::string>> read_texts(In in) {
  return json::read_list<std::string>(in, [](In value) { return value.read_string("a string"); });
}

template <class In>
Result<void> read_into(In in, std::string& field) {
  TRY_ASSIGN(field, in.read_string("a string"));
  return {};
}

template <class In>
Result<void> read_into(In in, std::vector<std::string>& field) {
  TRY_ASSIGN(field, read_texts(in));
  return {};
}

template <class In>
Result<void> read_into(In in, std::optional<std::string>& field) {
  // An explicit null and an absent key end alike, with the field empty.
  TRY_ASSIGN(bool null, in.take_null());
  if (null) {
    field.reset();
    return {};
  }
  TRY_ASSIGN(field, in.read_string("a string"));
  return {};
}

template <class In>
Result<Report> read_report(In in) {
  Report r;
  TRY(json::read_record(in, kReportShape, [&](size_t index, In value) -> Result<void> {
    switch (index) {
      case 0:
        return read_into(value, r.kind);
      case 1:
        return read_into(value, r.version);
      case 2:
        return read_into(value, r.os);
      case 3:
        return read_into(value, r.time);
      case 4:
        return read_into(value, r.message);
      case 5:
        return read_into(value, r.location);
      case 6:
        return read_into(value, r.frames);
      case 7:
        return read_into(value, r.log);
      // Index 8, `app`. A key added to the list without its own case would also land here and
      // overwrite this field.
      default:
        return read_into(value, r.app);
    }
  }));
  return r;
}

template <class Json>
void fill_report(Json& out, const Report& r) {
  // With ordered_json the order of these assignments is the order in the output; with plain json
  // the keys come out sorted regardless.
  out["kind"] = r.kind;
  out["version"] = r.version;
  out["os"] = r.os;
  out["time"] = r.time;
  out["message"] = r.message;
  out["location"] = r.location ? Json(*r.location) : Json(nullptr);
  out["frames"] = r.frames;
  out["log"] = r.log;
  out["app"] = r.app;
}

template <class Json>
std::string dump(const Json& j) {
  // The texts are valid UTF-8 already; replace only guards against a caller
  // that put raw bytes in, which must not make the write throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string serialize_report(const Report& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  fill_report(out, report);
  return dump(out);
}

Result<Report> read_report_text(std::string_view text) {
  return json::read_text(text, [](json::TextIn in) { return read_report(in); });
}

Result<Report> read_report_value(const json::Value& value) {
  return read_report(json::ValueIn(value));
}

std::string report_time_text(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since = duration_cast<nanoseconds>(when.time_since_epoch());
  // Rounds down, not toward zero, so the remainder is never negative: 0.25 s before the epoch
  // gives -1 s and 750'000'000 ns.
  auto secs = floor<seconds>(since);
  const int64_t nanos = (since - secs).count();
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    // The coarsest unit is tried first, since a multiple of a million is also one of a thousand:
    // 120'000'000 ns gives ".120", 120'500'000 ns gives ".120500".
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  return out + "+00:00";
}

std::string_view first_chars(std::string_view text, size_t count) {
  size_t pos = 0;
  // Advances by whole encoded characters, so the cut falls between two of them: for "aéb" and a
  // count of 2, `pos` goes 0, 1, 3. A shorter text is returned whole. The result views `text` and
  // must not outlive it.
  for (size_t n = 0; n < count && pos < text.size(); ++n) pos += unicode::decode(text, pos).len;
  return text.substr(0, pos);
}

std::string report_submission_body(const Report& report, std::string_view note, std::string_view email) {
  nlohmann::json inner = nlohmann::json::object();
  fill_report(inner, report);
  nlohmann::json out = nlohmann::json::object();
  // Trimmed before the cut, so that leading white space uses up none of the 254 characters. The
  // note below is cut but not trimmed.
  out["email"] = std::string(first_chars(unicode::trim(email), 254));
  out["note"] = std::string(first_chars(note, 2000));
  out["report"] = std::move(inner);
  return dump(out);
}

}  // namespace tarnel::app
