// The marks around logged values: what a record writes, and what a report
// reads back in place of each value, whatever the value or a planted line
// does to the marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "common/log.h"
#include "common/log_marks.h"

namespace tarnel::log {
namespace {

std::string marked(Kind kind, std::string_view value, int code = 0) {
  std::string out;
  append_marked(out, kind, value, code);
  return out;
}

TEST(LogMarks, AValueIsWrittenReadablyAndCannotLeaveItsMark) {
  struct Case {
    std::string value;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"/home/ann/a b.pdf", "\u27E6p:/home/ann/a b.pdf\u27E7"},
      {"a\u27E7b", "\u27E6p:a\u27E7\u27E7b\u27E7"},
      {"a\u27E6b", "\u27E6p:a\u27E6b\u27E7"},
      {"one\ntwo\r\tthree\x1b[2J", "\u27E6p:one\\ntwo\\r\\tthree\\x1b[2J\u27E7"},
      {"M\xfcller \xc3(", "\u27E6p:M\\xfcller \\xc3(\u27E7"},
      {"\uFFFD kept", "\u27E6p:\uFFFD kept\u27E7"},
      // What would turn the line around, hide a part of the value or break
      // the line for some readers: C1 controls, bidi marks, overrides and
      // isolates, characters of no width, the line and paragraph separators.
      {"invoice\u202Efdp.exe", "\u27E6p:invoice\\u202efdp.exe\u27E7"},
      {"a\u2066b\u2069c\u200Fd\u061Ce", "\u27E6p:a\\u2066b\\u2069c\\u200fd\\u061ce\u27E7"},
      {"x\u200By\u2060z\uFEFF", "\u27E6p:x\\u200by\\u2060z\\ufeff\u27E7"},
      {"one\u2028two\u2029", "\u27E6p:one\\u2028two\\u2029\u27E7"},
      {"c1\u0085\u009B2J", "\u27E6p:c1\\u0085\\u009b2J\u27E7"},
      // Every other class of the rule the page, the tray and the connector
      // show names by: the soft hyphen and the other format characters,
      // the tag characters (written whole, past U+FFFF), the combining
      // grapheme joiner, the Hangul fillers, the other default-ignorables.
      {"Rech\u00ADnung\u180E\u2064\uFFFB", "\u27E6p:Rech\\u00adnung\\u180e\\u2064\\ufffb\u27E7"},
      {"a\U000E0001\U000E0069\U000E007Fb", "\u27E6p:a\\U000e0001\\U000e0069\\U000e007fb\u27E7"},
      {"a\u034Fb\u3164c\u115F\u1160\uFFA0", "\u27E6p:a\\u034fb\\u3164c\\u115f\\u1160\\uffa0\u27E7"},
      {"\u17B4\U0001D173\U0001BCA0\u2065\U000E0FFF",
       "\u27E6p:\\u17b4\\U0001d173\\U0001bca0\\u2065\\U000e0fff\u27E7"},
      // What the rule leaves drawn stays as it is: a prepended
      // concatenation mark, the variation selector of an emoji, a blank.
      {"\u0600\u0661 \u2764\uFE0F \u00A0\u3000", "\u27E6p:\u0600\u0661 \u2764\uFE0F \u00A0\u3000\u27E7"},
      {"kept: \u00A0\u00E9\u2030\u2070", "\u27E6p:kept: \u00A0\u00E9\u2030\u2070\u27E7"},
      {"", "\u27E6p:\u27E7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(marked(Kind::Path, c.value), c.written) << c.value;
    EXPECT_EQ(replace_marked_values("moved " + c.written + " twice"), "moved [path] twice") << c.value;
  }
}

TEST(LogMarks, EachKindHasItsPlaceholderAndAnErrorKeepsItsCode) {
  const std::string line = "a " + marked(Kind::Path, "p") + " b " + marked(Kind::Name, "n") + " c " +
                           marked(Kind::Vendor, "v") + " d " + marked(Kind::Text, "t") + " e " +
                           marked(Kind::Error, "x", 13) + " f " + marked(Kind::Error, "y") + " g " +
                           marked(Kind::Value, "z");
  EXPECT_EQ(replace_marked_values(line),
            "a [path] b [name] c [vendor] d [text] e [error: os error 13] f [error] g [value]");
}

// A log file can be planted: a mark that does not read still takes what
// follows it, never less.
TEST(LogMarks, APlantedOrBrokenMarkTakesItsValueAndNothingStaysBehindIt) {
  struct Case {
    std::string line;
    std::string read;
  };
  const std::vector<Case> cases = {
      {"cut \u27E6p:/home/ann/secret.pdf", "cut [path]"},
      {"no head \u27E6/home/ann\u27E7 after", "no head [value] after"},
      {"bad letter \u27E6P:x\u27E7 after", "bad letter [value] after"},
      {"long code \u27E6e12345678:x\u27E7 after", "long code [value] after"},
      {"doubled at the end \u27E6p:a\u27E7\u27E7\u27E7 after", "doubled at the end [path] after"},
      {"doubled, unclosed \u27E6p:a\u27E7\u27E7 secret", "doubled, unclosed [path]"},
      {"a close alone \u27E7 stays", "a close alone \u27E7 stays"},
      {"\u27E6", "[value]"},
      {"no marks at all", "no marks at all"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_marked_values(c.line), c.read) << c.line;
    EXPECT_EQ(replace_marked_values(replace_marked_values(c.line)), c.read) << c.line;
  }
}

// The last record's text as the logger wrote it.
struct Capture final : spdlog::sinks::base_sink<std::mutex> {
  std::string* out;
  explicit Capture(std::string* out) : out(out) {}
  void sink_it_(const spdlog::details::log_msg& msg) override {
    out->assign(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}
};

TEST(LogRecord, TheFormatStringIsOwnWordsAndEveryArgumentAValueOfItsKind) {
  std::string line;
  const Logger logger = get("tarnel_lib::log_marks_test");
  logger->sinks().push_back(std::make_shared<Capture>(&line));
  logger->warn("{} {} {} {} {} {:.3} {} {} {}", std::filesystem::path("/a"), std::string("s"), "c", 42, 1.5,
               vendor("Acme Corp"), own("fixed"), AppError::io("denied", 13), AppError::invalid("bad"));
  EXPECT_EQ(line,
            "\u27E6p:/a\u27E7 \u27E6x:s\u27E7 \u27E6x:c\u27E7 42 1.5 \u27E6v:Acm\u27E7 fixed "
            "\u27E6e13:denied\u27E7 \u27E6e:bad\u27E7");
  logger->sinks().pop_back();
}

// A program that sets up no log files of its own (a tool writing its answers
// as lines) keeps its standard output for them: records go to standard error.
TEST(LogRecord, BeforeAnySetupARecordGoesToStandardErrorNotOutput) {
  const Logger logger = get("tarnel_lib::log_stream_test");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  logger->warn("{}", own("a record before any setup"));
  logger->flush();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("a record before any setup"), std::string::npos) << err;
}

}  // namespace
}  // namespace tarnel::log
