// The report record: its JSON form, the reader of the pending file and of the
// page's argument, the time text and the upload body.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/report/report.h"

namespace tarnel::app {
namespace {

Report sample() {
  Report r;
  r.kind = "crash";
  r.version = "0.1.7";
  r.os = "linux x86_64";
  r.time = "2024-05-01T10:00:00.5+00:00";
  r.message = "boom \"quoted\" é\n";
  r.location = "src/x.cpp:12";
  r.frames = {"0: f", "1: g"};
  r.log = {};
  r.app = {};
  return r;
}

TEST(ReportJson, IsCompactInDeclaredOrderAndReadsBack) {
  const std::string text = serialize_report(sample());
  EXPECT_EQ(
      text,
      R"({"kind":"crash","version":"0.1.7","os":"linux x86_64","time":"2024-05-01T10:00:00.5+00:00",)"
      R"("message":"boom \"quoted\" é\n","location":"src/x.cpp:12","frames":["0: f","1: g"],"log":[],"app":[]})");
  auto back = read_report_text(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, sample());

  Report none = sample();
  none.location.reset();
  EXPECT_NE(serialize_report(none).find(R"("location":null,)"), std::string::npos);
}

TEST(ReportReader, FollowsTheRecordRules) {
  const std::string full =
      R"("kind":"problem","version":"v","os":"o","time":"t","message":"","frames":[],"log":["l"],"app":["a"])";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const std::vector<Case> cases = {
      {"{" + full + "}", ""},
      {"{" + full + R"(,"extra":{"x":[1,2]}})", ""},
      {"{" + full + R"(,"location":null})", ""},
      {"{" + full + R"(,"location":"a:1"})", ""},
      {R"({"kind":"crash","version":"v","os":"o","time":"t","message":"","log":[],"app":[]})",
       "missing field `frames` at line 1 column 81"},
      {"{" + full + R"(,"kind":"again"})", "duplicate field `kind` at line 1 column 107"},
      {"{" + full + "} x", "trailing characters at line 1 column 103"},
      {R"(["crash","v","o","t","m",null,[],[],[]])", ""},
      {R"(["crash","v","o","t","m",null,[],[]])",
       "invalid length 8, expected struct Report with 9 elements at line 1 column 36"},
      {R"({"kind":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {"{" + full + R"(,"location":5})", "invalid type: integer `5`, expected a string at line 1 column 113"},
      {R"("text")", R"(invalid type: string "text", expected struct Report at line 1 column 6)"},
  };
  for (const Case& c : cases) {
    auto r = read_report_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
}

TEST(ReportReader, ParsedArgumentGivesTheSameFaultsWithoutPosition) {
  auto missing = read_report_value(nlohmann::json::parse(R"({"kind":"crash","version":"v"})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing field `os`");
  auto nine = read_report_value(nlohmann::json::parse(R"(["crash","v","o","t","m","l:1",["f"],[],[]])"));
  ASSERT_TRUE(nine.ok());
  EXPECT_EQ(nine->location, "l:1");
  EXPECT_EQ(nine->frames, std::vector<std::string>{"f"});
  auto ten = read_report_value(nlohmann::json::parse(R"(["crash","v","o","t","m",null,[],[],[],1])"));
  ASSERT_FALSE(ten.ok());
  EXPECT_EQ(ten.error().message(), "invalid length 10, expected fewer elements in array");
}

TEST(ReportTime, ShowsTheFewestDigitsThatKeepTheSubSecondPart) {
  using namespace std::chrono;
  const sys_time<nanoseconds> base = sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{58};
  const std::vector<std::pair<nanoseconds, std::string>> cases = {
      {nanoseconds{0}, "2024-02-29T23:59:58+00:00"},
      {milliseconds{500}, "2024-02-29T23:59:58.500+00:00"},
      {microseconds{1500}, "2024-02-29T23:59:58.001500+00:00"},
      {nanoseconds{100}, "2024-02-29T23:59:58.000000100+00:00"},
      {nanoseconds{123456789}, "2024-02-29T23:59:58.123456789+00:00"},
  };
  for (const auto& [offset, text] : cases) {
    EXPECT_EQ(report_time_text(time_point_cast<system_clock::duration>(base + offset)), text);
  }
}

TEST(ReportSubmission, SortsKeysTrimsTheAddressAndCutsByCharacters) {
  Report r = sample();
  r.location.reset();
  const std::string body = report_submission_body(r, "note", " \u3000me@example.org\t\n");
  EXPECT_EQ(
      body,
      R"({"email":"me@example.org","note":"note","report":{"app":[],"frames":["0: f","1: g"],"kind":"crash",)"
      R"("location":null,"log":[],"message":"boom \"quoted\" é\n","os":"linux x86_64",)"
      R"("time":"2024-05-01T10:00:00.5+00:00","version":"0.1.7"}})");

  const std::string astral = "\U0001F600";
  const std::string note = std::string(1999, 'n') + astral + "tail";
  const std::string email = std::string(253, 'e') + astral + std::string(46, 'x');
  auto parsed = nlohmann::json::parse(report_submission_body(r, note, email));
  EXPECT_EQ(parsed["note"], std::string(1999, 'n') + astral);
  EXPECT_EQ(parsed["email"], std::string(253, 'e') + astral);
  EXPECT_EQ(nlohmann::json::parse(report_submission_body(r, std::string(2500, 'a'), "   "))["note"],
            std::string(2000, 'a'));
  EXPECT_EQ(nlohmann::json::parse(report_submission_body(r, "", "   "))["email"], "");
}

}  // namespace
}  // namespace tarnel::app
