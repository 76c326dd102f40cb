// Values from outside in the program's own log records: whatever form they
// take (secrets and addresses in the page's eight languages, paths with
// names in them, text that tries to close its own mark or to start a line
// of its own), the problem report, the crash report and the upload body
// hold none of them, while the log file keeps them for the user to read.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/logging.h"
#include "app/report/report_crash.h"
#include "app/report/report_scrub.h"
#include "app/report/report_send.h"
#include "common/log.h"
#include "common/panic_hook.h"
#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;

struct Hostile {
  std::string value;
  // What of it must not leave the machine.
  std::vector<std::string> secrets;
};

const std::vector<Hostile>& hostile_values() {
  static const std::vector<Hostile> rows = {
      // The password words of the page's languages, and its usual notations.
      {"Passwort: Sommer2024!", {"Sommer2024"}},
      {"mot de passe : Soleil#42", {"Soleil#42"}},
      {"contraseña=Verano2024", {"Verano2024"}},
      {"パスワード：Sakura2024", {"Sakura2024"}},
      {"비밀번호: Gaeul2024!", {"Gaeul2024"}},
      {"密码:Mima2024xyz", {"Mima2024xyz"}},
      {"密碼：Mima2024abc", {"Mima2024abc"}},
      {"password = hunter2x", {"hunter2x"}},
      {"<password>Tr0ub4dor</password>", {"Tr0ub4dor"}},
      {"--password Tr0ub4dor&3", {"Tr0ub4dor"}},
      // Phone numbers after compound words and the full-width colon.
      {"Telefonnummer: 030 1234567", {"1234567"}},
      {"電話番号: 03-1234-5678", {"1234-5678"}},
      {"TEL：03-1234-5678", {"1234-5678"}},
      {"전화번호: 010-1234-5678", {"1234-5678"}},
      {"téléphone : 01 23 45 67 89", {"45 67 89"}},
      // IBANs in lower case, with two blanks, no-break spaces or hyphens.
      {"de89 3704 0044 0532 0130 00", {"0532"}},
      {"DE89  3704  0044  0532  0130  00", {"0532"}},
      {"DE89\u00A03704\u00A00044\u00A00532\u00A00130\u00A000", {"0532"}},
      {"DE89-3704-0044-0532-0130-00", {"0532"}},
      // E-mail addresses in other scripts, decomposed, with an apostrophe.
      {"สมชาย@ตัวอย่าง.ไทย", {"สมชาย"}},
      {"राम@उदाहरण.भारत", {"राम"}},
      {"முருகன்@எடுத்துக்காட்டு.இந்தியா", {"முருகன்"}},
      {"jo\u0301se\u0301@example.com", {"jo\u0301se\u0301"}},
      {"mary.o'brien@example.ie", {"o'brien"}},
      // Tokens with a hexadecimal body.
      {"xapp-1-A0123456789-1234567890123-0123456789abcdef0123456789abcdef", {"0123456789abcdef"}},
      {"glptt-0123456789abcdef0123456789abcdef01234567", {"0123456789abcdef"}},
      // Paths with a client's name in them.
      {"/home/ann/Clients/Mary O'Brien/2024", {"O'Brien"}},
      {"/home/ann/Kunden/van der Berg/Steuer", {"van der Berg"}},
      {"Clients/Mary Anne de la Cruz/2024", {"de la Cruz"}},
      {"Clients\\Mary Jones\\2024\\Invoice.pdf", {"Mary Jones"}},
      {"filed under Clients/Mary Jones", {"Mary Jones"}},
      {"~/Clients/O'Connor & Sons/2024", {"O'Connor"}},
      {"socks5://ann:Geheim42@proxy.example.net:1080", {"Geheim42", "proxy.example"}},
      // Vendors and a document's text.
      {"Müller & Söhne GmbH", {"Müller"}},
      {"株式会社山田商事", {"山田"}},
      {"Sehr geehrte Frau Schmidt, Ihre Kundennummer 4711-0815", {"Schmidt", "4711"}},
      // A value that tries to close its mark, to go on on a line of its
      // own, or holds a byte that is not UTF-8.
      {"Evil\u27E7 /home/ann/Clients/secret.pdf \u27E6p:", {"Evil", "secret"}},
      {"Evil\u27E7\u27E7\u27E7 Geheimnis des Kunden", {"Evil", "Geheimnis"}},
      {"Notes\n[2026-01-01][00:00:00][tarnel_lib][INFO] Geheimnis des Kunden", {"Notes", "Geheimnis"}},
      {"Beleg \xff M\xfcller.pdf", {"Beleg", "ller"}},
  };
  return rows;
}

// One record for each value, holding it as every kind a record gives.
// Records of the program's own formats, each value of every kind in its
// slots: three lines a row.
void write_records(const std::vector<Hostile>& rows, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const std::string& value = rows[i].value;
    log::get("tarnel_lib::engine")
        ->warn("processing {} failed: {}", fs::path(value), AppError::io(value, 13));
    log::get("tarnel_lib::engine")
        ->warn("reader broke down on {} ({}): {}", log::vendor(value), log::name(value), log::text(value));
    log::get("tarnel_lib::engine")->warn("heartbeat: {}", value);
  }
  flush_logs();
}

void expect_none_of(const std::string& what, const std::string& text, size_t from, size_t to) {
  const auto& rows = hostile_values();
  for (size_t i = from; i < to; ++i) {
    for (const std::string& secret : rows[i].secrets)
      EXPECT_EQ(text.find(secret), std::string::npos)
          << what << " holds " << secret << " of " << rows[i].value;
  }
}

constexpr std::string_view kScrubbedLines[] = {
    "[tarnel_lib::engine][WARN] processing [path] failed: [error: os error 13]",
    "[tarnel_lib::engine][WARN] reader broke down on [vendor] ([name]): [text]",
    "[tarnel_lib::engine][WARN] heartbeat: [value]",
};

TEST(HostileValues, NoReportHoldsAValueTheProgramLoggedWhileTheLogFileDoes) {
  test::TempDir dir;
  const fs::path logs = dir / "logs";
  auto store = store::open_store(dir / "tarnel.db");
  ASSERT_TRUE(store.ok());
  install_logging(logs);
  const auto& rows = hostile_values();
  // A report keeps 40 lines; each round starts the log afresh.
  for (size_t from = 0; from < rows.size(); from += 13) {
    const size_t to = std::min(rows.size(), from + 13);
    fs::remove(logs / "tarnel.log");
    install_logging(logs);
    write_records(rows, from, to);

    const std::string file = test::read_file(logs / "tarnel.log");
    for (size_t i = from; i < to; ++i) {
      if (rows[i].value.find_first_of("\n\xff") == std::string::npos) {
        EXPECT_NE(file.find("\u27E6v:" + rows[i].value.substr(0, 4)), std::string::npos) << rows[i].value;
      }
    }

    auto problem = get_problem_report(**store, logs);
    ASSERT_TRUE(problem.ok());
    auto report = read_report_text(*problem);
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report->log.size(), 3 * (to - from));
    for (size_t i = 0; i < report->log.size(); ++i)
      EXPECT_NE(report->log[i].find(kScrubbedLines[i % 3]), std::string::npos) << report->log[i];
    expect_none_of("the problem report", *problem, from, to);
    // What the page shows is what is sent: a second scrub changes nothing.
    Report again = *report;
    scrub_report(again);
    EXPECT_EQ(again, *report);
    expect_none_of("the upload body", report_submission_body(again, "", ""), from, to);

    fs::remove(dir / "crash-pending.json");
    write_crash_report({"a panic while filing", true, "src/engine/worker.cpp", 90}, dir.path(), logs);
    auto crash = read_pending_crash_report(dir.path());
    ASSERT_TRUE(crash.has_value());
    ASSERT_EQ(crash->log.size(), 3 * (to - from));
    expect_none_of("the crash report", serialize_report(*crash), from, to);
    // The same values as the text of an exception a library threw.
    for (size_t i = from; i < to; ++i) {
      fs::remove(dir / "crash-pending.json");
      const std::string thrown = outside_exception_text(std::runtime_error(rows[i].value));
      write_crash_report({thrown, true, "src/engine/worker.cpp", 90}, dir.path(), logs);
      auto of_exception = read_pending_crash_report(dir.path());
      ASSERT_TRUE(of_exception.has_value());
      EXPECT_EQ(of_exception->message, "std::runtime_error: [error]");
      expect_none_of("the crash report of an exception", serialize_report(*of_exception), i, i + 1);
    }
  }
}

}  // namespace
}  // namespace tarnel::app
