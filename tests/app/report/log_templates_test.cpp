// The table of the program's own words: the build's collector run on
// sources of the test's own, the table it made from the program's sources
// held against a second reading of them, and a line the program logs
// reaching a crash report read back as it was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/logging.h"
#include "app/report/report_crash.h"
#include "app/report/report_templates.h"
#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;

struct Collected {
  int status;
  std::string table;
  std::string errors;
};

// Runs the collector over `folder`, as the build does.
Collected collect(const fs::path& folder) {
  const fs::path out = folder.parent_path() / "table.cpp";
  const fs::path errors = folder.parent_path() / "errors.txt";
  fs::remove(out);
  const std::string command = std::string("'") + TARNEL_COLLECT_LOG_TEMPLATES +
                              "' -D TARNEL_VERSION=9.8.7 '" + out.string() + "' '" + folder.string() +
                              "' 2> '" + errors.string() + "'";
  const int status = std::system(command.c_str());
  Collected run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}, test::read_file(errors)};
  if (fs::exists(out)) run.table = test::read_file(out);
  return run;
}

TEST(LogTemplates, TheCollectorTakesEveryFormOfTheProgramsOwnWords) {
  test::TempDir dir;
  const fs::path src = dir / "src";
  test::write_file(src / "engine" / "a.cpp", R"cpp(
#include "common/log.h"
    namespace {
    constexpr std::string_view kConsequence =
        "the tray icon "
        "is not shown";
    inline constexpr std::string_view kVersion = TARNEL_VERSION;
    }  // namespace
    void f(int n, const Result<int>& r) {
      log::get("tarnel_lib::alpha")->warn("moved {} after {} tries", path, n);
      engine_log()->info(
          "joined "
          "across lines {:.60}",
          text);
      engine_log()->error(R"(a raw {} with "quotes")", n);
      // engine_log()->warn(format_in_a_comment, n);
      /* engine_log()->warn(another, n); */
      const char* js = "console.error(error); x->warn(y)";
      const char c = '"';
      const long big = 1'000'000;
      engine_log()->debug("escaped \"{}\"\tand \u00e9", log::own(kConsequence), log::own(kVersion));
      tray_log()->warn("{}: {}", log::own("out of memory"), r.error());
      if (r->error()) return;
      throw Panic("a broken invariant {braces}");
    }
    void g() {
      throw Panic(log::panic_text("no handler for {}", name));
    }
  )cpp");
  const Collected run = collect(src);
  ASSERT_EQ(run.status, 0) << run.errors;
  for (const char* item : {
           R"("moved {} after {} tries")",
           R"("joined across lines {:.60}")",
           R"("a raw {} with \"quotes\"")",
           R"("escaped \"{}\"\011and \303\251")",
           R"("{}: {}")",
           R"("a broken invariant {{braces}}")",
           R"("no handler for {}")",
           R"("the tray icon is not shown")",
           R"("9.8.7")",
           R"("out of memory")",
           R"("tarnel_lib::alpha")",
       }) {
    EXPECT_NE(run.table.find(item), std::string::npos) << item << "\n" << run.table;
  }
  for (const char* absent : {"format_in_a_comment", "another", "console", "y)"})
    EXPECT_EQ(run.table.find(absent), std::string::npos) << absent;
}

// A text the collector cannot take as a literal stops the build, with the
// place it stands.
TEST(LogTemplates, TheCollectorRefusesAnyTextThatIsNotALiteral) {
  const struct {
    std::string code;
    std::string said;
  } cases[] = {
      {"log()->warn(format, n);", "the format of a log record is not a literal"},
      {"log()->warn(std::string(\"a\") + b);", "the format of a log record is not a literal"},
      {"log()->info(\"a \" + name);", "the format of a log record is not a literal"},
      {"log()->error(\"two\\nlines {}\", n);", "the format of a log record breaks its line"},
      {"throw Panic(message);", "the text of a panic is not a literal"},
      {"throw Panic(\"index \" + std::to_string(i));", "the text of a panic is not a literal"},
      {"throw Panic(log::panic_text(format, i));", "the format of a panic is not a literal"},
      {"log()->warn(\"{}\", log::own(kNowhere));",
       "the constant kNowhere passed as log::own names no literal"},
      {"log()->warn(\"{}\", log::own(ok ? \"a\" : \"b\"));", "a word passed as log::own is not a literal"},
      {"auto l = log::get(target);", "a log target is not a literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    test::TempDir dir;
    test::write_file(dir / "src" / "b.cpp", "void f() {\n  " + c.code + "\n}\n");
    const Collected run = collect(dir / "src");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find((dir / "src" / "b.cpp").string() + ":2: " + c.said), std::string::npos)
        << run.errors;
    EXPECT_TRUE(run.table.empty());
  }
}

// A second, plainer reading of the program's sources: every record written
// with one literal format is in the table the build made. A collector that
// lost its way in a file (a literal misread, a comment not closed) would
// miss the calls after it.
constexpr std::string_view kLevels[] = {"debug(", "info(", "warn(", "error("};

TEST(LogTemplates, TheBuildsTableHoldsEveryRecordsFormatInTheSources) {
  const char* fixtures = std::getenv("TARNEL_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  const fs::path src = fs::path(fixtures).parent_path().parent_path() / "src";
  const auto& table = program_words().log_templates;
  size_t seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string text = test::read_file(entry.path());
    for (size_t arrow = text.find("->"); arrow != std::string::npos; arrow = text.find("->", arrow + 2)) {
      size_t at = arrow + 2;
      const auto blanks = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      };
      blanks();
      const std::string_view rest = std::string_view(text).substr(at);
      const auto level = std::find_if(std::begin(kLevels), std::end(kLevels),
                                      [&](std::string_view l) { return rest.starts_with(l); });
      if (level == std::end(kLevels)) continue;
      at += level->size();
      blanks();
      if (at >= text.size() || text[at] != '"') continue;
      std::string format;
      for (++at; at < text.size() && text[at] != '"' && text[at] != '\n'; ++at) {
        if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\')) ++at;
        format += text[at];
      }
      ++at;
      blanks();
      if (at >= text.size() || (text[at] != ',' && text[at] != ')')) continue;  // joined literals
      EXPECT_NE(std::find(table.begin(), table.end(), format), table.end()) << entry.path() << ": " << format;
      ++seen;
    }
  }
  EXPECT_GT(seen, 0u);
}

// A record the program writes, through the real log file and the crash
// writer, reads back from the pending file as it was written; the tests'
// own lines around it do not.
TEST(LogTemplates, ALineTheProgramLoggedReadsBackAsTheWriterWroteIt) {
  test::TempDir dir;
  const fs::path logs = dir / "logs";
  install_logging(logs);
  auto store = store::open_store(dir / "tarnel.db");
  ASSERT_TRUE(store.ok());
  (*store)->set_activity_listener([] { throw std::runtime_error("security answer: Fluffy the cat"); });
  (*store)->notify_activity();
  (*store)->set_activity_listener(nullptr);
  test::write_file(logs / "tarnel.log", test::read_file(logs / "tarnel.log") +
                                            "[2026-01-31][09:05:00][tarnel_lib::store][WARN] "
                                            "couldn't report the change of activity: Fluffy\n");

  write_crash_report({"a conversion placed no output", true, "src/pipeline/rename_step.cpp", 292}, dir.path(),
                     logs);
  const auto stored = read_report_text(test::read_file(dir / "crash-pending.json"));
  ASSERT_TRUE(stored.ok());
  const auto read = read_pending_crash_report(dir.path());
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->log.size(), 2u);
  ASSERT_EQ(stored->log.size(), 2u);
  EXPECT_TRUE(
      read->log[0].ends_with("[tarnel_lib::store][WARN] couldn't report the change of activity: [error]"))
      << read->log[0];
  EXPECT_EQ(read->log[0], stored->log[0]);
  EXPECT_EQ(read->log[1], "[2026-01-31][09:05:00][tarnel_lib::store][WARN] [value]");
  EXPECT_EQ(read->message, "a conversion placed no output");
}

}  // namespace
}  // namespace tarnel::app
