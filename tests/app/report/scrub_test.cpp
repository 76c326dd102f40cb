// Report scrubbing: what leaves the machine has no links, addresses, paths,
// quoted names, document names or long identifiers in it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/report/report_scrub.h"
#include "scrub_rows.h"

namespace tarnel::app {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(ScrubReportText, ReplacesEachKindOfPrivateText) {
  const std::vector<Case> cases = {
      {"see https://example.com/a/b?x=1&y=2 for more", "see [url] for more"},
      {"write to john.doe+tag@mail.example.co.uk now", "write to [email] now"},
      {"https://example.com/?u=me@example.org done", "[url] done"},
      {R"(Couldn't move C:\Users\user\Documents\Tax 2024.pdf to D:\Archive\x.pdf)",
       "Couldn't move [path] [path] "},
      {R"(open failed: C:\Users\user\a b.txt: access denied)", "open failed: [path] access denied"},
      {R"(copy \\server\share\dir\file.docx -> C:\tmp\x)", "copy [path] [path] "},
      {R"(saved "C:\tmp\a.pdf" ok)", R"(saved "[path]  ok)"},
      {"path /home/user/x/y.txt", "path [path] "},
      {"read ~/Documents/report.pdf", "read ~[path] "},
      {"src/pipeline", "src/pipeline"},
      {"at /home/u/a/b.txt and file:/home/u/c/d.txt", "at [path] "},
      {R"(src\pipeline:123)", R"(src\pipeline:123)"},
      {"C:\\a\\b.txt\nnext line", "[path] \nnext line"},
      {"first line\nC:\\a\\b.txt", "first line\n[path] "},
      {"the “Quarterly plan” is late", "the “[name]” is late"},
      {R"(open "invoice 42.pdf" now)", R"(open "[name]" now)"},
      {R"(the "notes" file)", R"(the "notes" file)"},
      {"Invoice_2024.PDF and scan.jpeg and photo.heic2", "[file] and [file] and photo.heic2"},
      {"job 0123456789abcdef0123456789abcdef done", "job [id] done"},
      {"job 0123456789ABCDEF0123456789ABCDEF done", "job 0123456789ABCDEF0123456789ABCDEF done"},
      {"job _0123456789abcdef0123456789abcdef done", "job _0123456789abcdef0123456789abcdef done"},
      {"Visit HTTPS://WWW.TARNEL.APP/download?x=1 now", "Visit tarnel.app now"},
      {"", ""},
      // Linux paths.
      {"open failed: /home/u/My Docs/a.pdf: denied", "open failed: [path] denied"},
      {"~/x/y.txt to /srv/z", "~[path] [path] "},
      {"read failed\n/home/u/a.pdf", "read failed\n[path] "},
      {"/home/u/a.pdf\nnext", "[path] \nnext"},
      {"path=/home/u/a.pdf", "path=[path] "},
      // Made valid before any rule runs.
      {"bad \xff byte in /home/u/\xc3(.pdf", "bad \xEF\xBF\xBD byte in [path] "},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub_report_text(c.input), c.expected) << c.input;
}

TEST(ScrubReportText, ReplacesRelativePathsButNotSourceLocations) {
  for (const auto& row : test_rows::relative_path_rows())
    EXPECT_EQ(scrub_report_text(row.input), row.expected) << row.input;
}

TEST(ScrubReportText, ReplacesPathsWhoseFoldersHoldBlanks) {
  for (const auto& row : test_rows::folder_path_rows())
    EXPECT_EQ(scrub_report_text(row.input), row.expected) << row.input;
}

TEST(ScrubReportText, ReplacesSecretsByTheirForm) {
  for (const auto& row : test_rows::secret_rows())
    EXPECT_EQ(scrub_report_text(row.input), row.expected) << row.input;
}

TEST(ScrubReportText, ReplacesIbansWithoutTheWordAfterThem) {
  for (const auto& row : test_rows::iban_rows())
    EXPECT_EQ(scrub_report_text(row.input), row.expected) << row.input;
}

TEST(ScrubReportText, ReplacesEmailAddressesAndPhoneNumbers) {
  for (const auto& row : test_rows::address_rows())
    EXPECT_EQ(scrub_report_text(row.input), row.expected) << row.input;
}

TEST(ScrubReportText, LeavesOrdinaryTextThatOnlyLooksLikeASecret) {
  for (const auto& row : test_rows::ordinary_rows())
    EXPECT_EQ(scrub_report_text(row.input), row.expected) << row.input;
}

// What the preview shows is what is sent: scrubbing a scrubbed text again,
// as the upload does, changes nothing, whatever rule took what.
TEST(ScrubReportText, ASecondScrubChangesNothing) {
  for (const auto& row : test_rows::all_rows()) {
    const std::string once = scrub_report_text(row.input);
    EXPECT_EQ(scrub_report_text(once), once) << row.input;
  }
}

TEST(ScrubReport, ScrubsEveryTextButTheKindAndLeavesAScrubbedReportAsItIs) {
  Report report;
  report.kind = "crash";
  report.version = "0.1.7";
  report.os = "linux x86_64";
  report.time = "2026-01-01T00:00:00+00:00";
  report.message = "failed for /home/u/taxes/a.pdf";
  report.location = "src/a.cpp:3";
  report.frames = {"0: f", "1: mail me@example.org"};
  report.log = {"password=hunter2"};
  report.app = {"IBAN DE89370400440532013000"};
  scrub_report(report);
  EXPECT_EQ(report.kind, "crash");
  EXPECT_EQ(report.message, "failed for [path] ");
  EXPECT_EQ(report.location, "src/a.cpp:3");
  EXPECT_EQ(report.frames, (std::vector<std::string>{"0: f", "1: mail [email]"}));
  EXPECT_EQ(report.log, std::vector<std::string>{"password=[secret]"});
  EXPECT_EQ(report.app, std::vector<std::string>{"IBAN [iban]"});
  const Report once = report;
  scrub_report(report);
  EXPECT_EQ(report, once);
}

TEST(ScrubReportText, AGivingUpRuleRemovesTheWholeTextInsteadOfLettingItThrough) {
  // A slash and a million letters: a path rule backtracks over the word
  // more often than its match limit allows.
  const std::string text = "open a/" + std::string(1'100'000, 'b') + "\nsecret tail /home/u/a.pdf";
  EXPECT_EQ(scrub_report_text(text), "[removed]");
}

TEST(ScrubReportText, ManyThreadsAtOnceGetTheSameResult) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = scrub_report_text("mail a@b.example at /home/u/x/y.pdf"); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "mail [email] at [path] ");
}

}  // namespace
}  // namespace tarnel::app
