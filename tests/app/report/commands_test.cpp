// The four report commands' bodies: the pending crash file read and dropped,
// the problem report, and sending to a local HTTPS server that the test
// starts (trusted only through its own authority).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/report/report_crash.h"
#include "app/report/report_send.h"
#include "https_server.h"
#include "scrub_rows.h"
#include "store/folders.h"
#include "store/settings_store.h"
#include "temp_dir.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;
using test::HttpsServer;
using test::TempDir;
using test::write_file;

const std::string kFull =
    R"("kind":"crash","version":"0.1.7","os":"linux x86_64","time":"2026-03-01T10:00:00+00:00","message":"panic","frames":["0: __libc_start_main"],"log":[],"app":[])";

TEST(PendingCrashReport, AnswersTheReportOrNull) {
  TempDir dir;
  const fs::path file = dir / "crash-pending.json";
  struct Case {
    std::string content;
    std::string reply;
  };
  const std::string normal = "{" + kFull + R"(,"location":"src/app/report/report_crash.cpp:3"})";
  const std::vector<Case> cases = {
      {normal,
       R"({"kind":"crash","version":"0.1.7","os":"linux x86_64","time":"2026-03-01T10:00:00+00:00","message":"panic","location":"src/app/report/report_crash.cpp:3",)"
       R"("frames":["0: __libc_start_main"],"log":[],"app":[]})"},
      {R"({"extra":1,)" + kFull + "}",
       R"({"kind":"crash","version":"0.1.7","os":"linux x86_64","time":"2026-03-01T10:00:00+00:00","message":"panic","location":null,)"
       R"("frames":["0: __libc_start_main"],"log":[],"app":[]})"},
      {R"({"kind":"crash","version":"0.1.7","os":"o","time":"t","message":"panic","log":[],"app":[]})",
       "null"},
      {normal + " \n", serialize_report(*read_report_text(normal))},
      {normal + "x", "null"},
      {"{" + kFull + R"(,"kind":"crash"})", "null"},
      {normal.substr(0, normal.size() / 2), "null"},
      {"{\"kind\":\"\xff\"}", "null"},
  };
  for (const Case& c : cases) {
    write_file(file, c.content);
    EXPECT_EQ(pending_crash_report_reply(dir.path()), c.reply) << c.content;
  }
  fs::remove(file);
  EXPECT_EQ(pending_crash_report_reply(dir.path()), "null");
  EXPECT_EQ(pending_crash_report_reply(AppError::invalid("no home")), "null");

  write_file(file, normal);
  delete_crash_report(dir.path());
  EXPECT_FALSE(fs::exists(file));
  delete_crash_report(dir.path());  // nothing there: still quiet
  delete_crash_report(AppError::invalid("no home"));
}

// The pending file can be written by anyone who can write the data folder:
// what the page is shown keeps only the program's own words, scrubbed.
TEST(PendingCrashReport, AFileThisProgramDidNotMakeIsScrubbedWhenShown) {
  TempDir dir;
  write_file(
      dir / "crash-pending.json",
      R"({"kind":"crash","version":"0.1.7","os":"linux x86_64","time":"2026-03-01T10:00:00+00:00","message":"open /home/u/a.pdf",)"
      R"("location":"me@example.org","frames":["0: f"],"log":["password=hunter2"],"app":["DE89370400440532013000"]})");
  auto report = read_report_text(pending_crash_report_reply(dir.path()));
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->message, "[value]");
  EXPECT_EQ(report->location, "[value]");  // no source location
  EXPECT_EQ(report->log, std::vector<std::string>{"[value]"});
  EXPECT_TRUE(report->app.empty());  // a crash report carries none
}

// A pending file read back is rebuilt from the fields the crash writer
// makes: what it writes itself in a fixed form (version, OS line, time,
// source location, each frame's function) stands only in that form, and any
// other text there is "[value]", whatever secret it holds; a report the
// writer made reads back as it was.
TEST(PendingCrashReport, AFileReadBackIsRebuiltFromTheFieldsTheWriterMakes) {
  TempDir dir;
  const fs::path file = dir / "crash-pending.json";
  const auto pending = [&](const nlohmann::json& fields) {
    nlohmann::json report = {{"kind", "crash"},
                             {"version", "0.1.7"},
                             {"os", "linux x86_64"},
                             {"time", "2026-03-01T10:00:00.125+00:00"},
                             {"message", "panic"},
                             {"location", "src/app/report/report_crash.cpp:245"},
                             {"frames", nlohmann::json::array()},
                             {"log", nlohmann::json::array()},
                             {"app", nlohmann::json::array()}};
    report.update(fields);
    write_file(file, report.dump());
    auto read = read_report_text(pending_crash_report_reply(dir.path()));
    EXPECT_TRUE(read.ok());
    return read.ok() ? *read : Report{};
  };

  // Frames as a backtrace names them: by the dynamic symbols of the
  // modules loaded (the C library's, the C++ library's), or a module.
  const std::vector<std::string> writers_frames = {
      "0: std::terminate()",
      "1: <unknown> in libc.so.6",
      "2: tarnel-desktop+0x1f2a",
      "3: operator new(unsigned long)",
      "4: std::runtime_error::what() const",
      "5: __libc_start_main",
  };
  const Report own =
      pending({{"frames", writers_frames}, {"message", "fatal signal SIGSEGV (invalid memory access)"}});
  EXPECT_EQ(own.version, "0.1.7");
  EXPECT_EQ(own.os, "linux x86_64");
  EXPECT_EQ(own.time, "2026-03-01T10:00:00.125+00:00");
  EXPECT_EQ(own.location, "src/app/report/report_crash.cpp:245");
  EXPECT_EQ(own.frames, writers_frames);
  EXPECT_EQ(own.message, "fatal signal SIGSEGV (invalid memory access)");
  // An older build's file may keep the marks around its values.
  EXPECT_EQ(pending({{"message", "no handler for the listed tool \u27E6x:Egret 2025\u27E7"}}).message,
            "no handler for the listed tool [value]");

  const std::string secrets[] = {
      "security answer: Fluffy the cat",
      "recovery codes 4F7K-2M9Q 8H3J-6P1W",
      "seed phrase: abandon ability able about above absent absorb",
      "Wi-Fi key Sommer im Garten 2024",
      "licence key XK7Q2-M9P4D-R8T3W-B6N2C-H5J7F",
      "door code 4711 then #",
      "login ann / Egret2025",
      "account no. 0532013000 sort code 37-04-00",
      "X-Api-Secret: 9f8e7d6c5b4a",
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGx0ZXN0a2V5",
      "cGFzc3dvcmQ6IGh1bnRlcjI=",
      "p\u0430ssword \u0415gret",
      "0.1.7 Egret",
      "linux x86_64 Egret",
      "../../home/ann/a.cpp:3",
  };
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret);
    const Report read = pending({{"version", secret},
                                 {"os", secret},
                                 {"time", secret},
                                 {"location", secret},
                                 {"frames", {"0: " + secret, secret, "7: " + secret}}});
    EXPECT_EQ(read.version, "[value]");
    EXPECT_EQ(read.os, "[value]");
    EXPECT_EQ(read.time, "[value]");
    EXPECT_EQ(read.location, "[value]");
    EXPECT_EQ(read.frames, (std::vector<std::string>{"0: [value]", "1: [value]", "2: [value]"}));
    EXPECT_EQ(read.kind, "crash");
  }
}

// The message and the log lines of a pending file read back keep only what
// the program writes there: its fixed texts, its panics' texts and its
// records' formats with their values as placeholders. Free text, and a line
// that imitates a format with words of its own, is "[value]"; the head of a
// log line keeps each part that has the writer's form.
TEST(PendingCrashReport, AForgedFileKeepsOnlyTheProgramsOwnWords) {
  TempDir dir;
  const auto read_back = [&](const std::string& message, const std::vector<std::string>& log) {
    nlohmann::json report = {{"kind", "crash"},
                             {"version", "0.1.7"},
                             {"os", "linux x86_64"},
                             {"time", "2026-03-01T10:00:00+00:00"},
                             {"message", message},
                             {"location", nullptr},
                             {"frames", nlohmann::json::array()},
                             {"log", log},
                             {"app", nlohmann::json::array()}};
    write_file(dir / "crash-pending.json", report.dump());
    auto read = read_report_text(pending_crash_report_reply(dir.path()));
    EXPECT_TRUE(read.ok());
    return read.ok() ? *read : Report{};
  };

  const struct {
    std::string message;
    std::string shown;
  } messages[] = {
      {"fatal signal SIGBUS (bus error)", "fatal signal SIGBUS (bus error)"},
      {"panic", "panic"},
      {"a conversion placed no output", "a conversion placed no output"},
      {"rule pattern 12 does not compile: [error]", "rule pattern 12 does not compile: [error]"},
      // An older build's file keeps its marks.
      {"no handler for the listed tool \u27E6x:Egret 2025\u27E7", "no handler for the listed tool [value]"},
      {"no handler for the listed tool Egret 2025", "[value]"},
      {"rule pattern 12 does not compile: [error] security answer Fluffy", "[value]"},
      {"a conversion placed no output; door code 4711", "[value]"},
      {"security answer: Fluffy the cat", "[value]"},
      {"", "[value]"},
      {"std::runtime_error: [error]", "std::runtime_error: [error]"},
      {"std::ios_base::failure[abi:cxx11]: \u27E6e:Passwort Sommer2024\u27E7",
       "std::ios_base::failure[abi:cxx11]: [error]"},
      {"nlohmann::json_abi_v3_11_3::detail::parse_error: [error]",
       "nlohmann::json_abi_v3_11_3::detail::parse_error: [error]"},
      {"Fluffy the cat: [error]", "[value]: [error]"},
      {"Egret2025::answer: [error]", "[value]: [error]"},
      {"std::runtime_error: seed phrase abandon ability", "[value]"},
  };
  for (const auto& m : messages) EXPECT_EQ(read_back(m.message, {}).message, m.shown) << m.message;

  const std::string head = "[2026-01-31][09:05:00][tarnel_lib::engine][WARN] ";
  const struct {
    std::string line;
    std::string shown;
  } lines[] = {
      {head + "processing [path] failed: [error: os error 13]",
       head + "processing [path] failed: [error: os error 13]"},
      {head + "processing \u27E6p:/home/ann/Egret 2025.pdf\u27E7 failed: \u27E6e13:denied\u27E7",
       head + "processing [path] failed: [error: os error 13]"},
      {head + "processing [path] skipped: job 42 changed meanwhile",
       head + "processing [path] skipped: job 42 changed meanwhile"},
      {"[2026-01-31][09:05:00][tarnel_lib][INFO] tarnel 0.1.7 started",
       "[2026-01-31][09:05:00][tarnel_lib][INFO] tarnel 0.1.7 started"},
      // A format with words of its own added, or its value given as words.
      {head + "processing [path] failed: [error] password Egret 2025", head + "[value]"},
      {head + "processing Egret 2025.pdf failed: [error]", head + "[value]"},
      {head + "security answer: Fluffy the cat", head + "[value]"},
      {head + "processing [path] skipped: job 42x changed meanwhile", head + "[value]"},
      // The head: each part in its form, the target one of the program's.
      {"[2026-01-31][09:05:00][tarnel_lib::Fluffy][WARN] heartbeat: [value]",
       "[2026-01-31][09:05:00][[value]][WARN] heartbeat: [value]"},
      {"[2026-13-31][9:05][tarnel_lib][SAY] heartbeat: 3",
       "[[value]][[value]][tarnel_lib][[value]] heartbeat: 3"},
      {"started", "[value]"},
      {"[2026-01-31][09:05:00][tarnel_lib][WARN]heartbeat: 3", "[value]"},
      {"login ann / Egret2025", "[value]"},
  };
  std::vector<std::string> log, shown;
  for (const auto& l : lines) {
    log.push_back(l.line);
    shown.push_back(l.shown);
  }
  EXPECT_EQ(read_back("panic", log).log, shown);
}

// Secret values fitted into every form a pending file's field admits: a
// placeholder's brackets, a number slot, a version, the OS line, a source
// location, each form of a frame, a log line's parts. None reaches what the
// page shows; what the writer itself writes in those forms still does.
TEST(PendingCrashReport, NoSecretFittedIntoAnAdmittedFormReachesTheReport) {
  TempDir dir;
  const std::string head = "[2026-01-31][09:05:00][tarnel_lib][INFO] ";
  const auto shown = [&](const nlohmann::json& fields) {
    nlohmann::json report = {{"kind", "crash"},
                             {"version", "0.1.7"},
                             {"os", "linux x86_64"},
                             {"time", "2026-03-01T10:00:00+00:00"},
                             {"message", "panic"},
                             {"location", "src/app/report/report_crash.cpp:245"},
                             {"frames", {"0: __libc_start_main"}},
                             {"log", {head + "heartbeat: 3"}},
                             {"app", nlohmann::json::array()}};
    report.update(fields);
    write_file(dir / "crash-pending.json", report.dump());
    return pending_crash_report_reply(dir.path());
  };
  // The file as the writer writes it is shown as it is.
  const std::string own = shown(nlohmann::json::object());
  for (const char* kept :
       {"0.1.7", "linux x86_64", "src/app/report/report_crash.cpp:245", "__libc_start_main", "heartbeat: 3"})
    EXPECT_NE(own.find(kept), std::string::npos) << kept;

  const std::string secrets[] = {
      "correcthorsebatterystaple", "sommer2024", "fluffythecat", "geheim42", "tr0ub4dor", "egret2025"};
  using Form = std::function<nlohmann::json(const std::string&)>;
  const std::pair<const char*, Form> forms[] = {
      {"a placeholder as the message",
       [](const std::string& s) {
         return nlohmann::json{{"message", "[" + s + "]"}};
       }},
      {"a placeholder in a panic's format",
       [](const std::string& s) {
         return nlohmann::json{{"message", "rule pattern [" + s + "] does not compile: [error]"}};
       }},
      {"a placeholder in a log line",
       [&](const std::string& s) {
         return nlohmann::json{{"log", {head + "heartbeat: [" + s + "]"}}};
       }},
      {"a placeholder as a log line's target",
       [](const std::string& s) {
         return nlohmann::json{{"log", {"[2026-01-31][09:05:00][tarnel_lib::" + s + "][INFO] heartbeat: 3"}}};
       }},
      {"the version",
       [](const std::string& s) {
         return nlohmann::json{{"version", "0.1.7." + s}};
       }},
      {"the OS line",
       [](const std::string& s) {
         return nlohmann::json{{"os", "linux " + s}};
       }},
      {"a source file",
       [](const std::string& s) {
         return nlohmann::json{{"location", "src/" + s + ".cpp:12"}};
       }},
      {"a source folder",
       [](const std::string& s) {
         return nlohmann::json{{"location", "src/app/" + s + "/report.cpp:12"}};
       }},
      {"a function",
       [](const std::string& s) {
         return nlohmann::json{{"frames", {"0: " + s}}};
       }},
      {"a function of the program's",
       [](const std::string& s) {
         return nlohmann::json{{"frames", {"0: tarnel::app::" + s + "(int)"}}};
       }},
      {"a module",
       [](const std::string& s) {
         return nlohmann::json{{"frames", {"0: <unknown> in lib" + s + ".so.6"}}};
       }},
      {"a module and offset",
       [](const std::string& s) {
         return nlohmann::json{{"frames", {"0: " + s + "+0x1f"}}};
       }},
      {"a C function",
       [](const std::string& s) {
         return nlohmann::json{{"frames", {"0: " + s + "_main_loop_run"}}};
       }},
  };
  int reached = 0, tried = 0;
  for (const std::string& secret : secrets) {
    for (const auto& [what, form] : forms) {
      ++tried;
      const std::string reply = shown(form(secret));
      if (reply.find(secret) != std::string::npos) {
        ++reached;
        ADD_FAILURE() << what << " carried " << secret << ": " << reply;
      }
    }
  }
  // Digits of a number of the user's split across two number slots, and a
  // version of a later build than this one.
  const std::pair<nlohmann::json, std::string> numbers[] = {
      {{{"log", {head + "[2026-01-31][09:05:00][tarnel_lib][ERROR] 880512-2047316"}}}, "2047316"},
      {{{"log", {head + "880512-2047316"}}}, "2047316"},
      {{{"version", "880.51.204"}}, "880.51.204"},
      {{{"location", "src/app/report/report_crash.cpp:8805122"}}, "8805122"},
      {{{"frames", {"0: libc.so.6+0x880512204731"}}}, "880512204731"},
  };
  for (const auto& [fields, secret] : numbers) {
    ++tried;
    const std::string reply = shown(fields);
    if (reply.find(secret) != std::string::npos) {
      ++reached;
      ADD_FAILURE() << fields.dump() << " carried " << secret << ": " << reply;
    }
  }
  EXPECT_EQ(reached, 0) << "of " << tried;
}

TEST(ProblemReport, DescribesTheSettingsAndCarriesTheLogTail) {
  TempDir dir;
  auto store = store::open_store(dir / "tarnel.db");
  ASSERT_TRUE(store.ok());
  write_file(dir / "logs" / "tarnel.log",
             "[2026-01-31][09:05:00][tarnel_lib][INFO] heartbeat: 1\n"
             "[2026-01-31][09:05:01][tarnel_lib][INFO] heartbeat: a@b.example\nmail a@b.example\n");

  auto lines = problem_report_settings_lines(**store);
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(*lines, (std::vector<std::string>{"automation: ReviewUncertain, thresholds 0.75/0.45",
                                              "watched folders: 0, paused: true", "language: system",
                                              "update checks: true"}));

  store::Settings s = store::default_settings();
  s.automation_level = store::AutomationLevel::FullyAutomatic;
  s.auto_threshold = 0.7f;
  s.review_threshold = 0.2f;
  s.monitoring_paused = false;
  s.language = "de";
  s.check_for_updates = false;
  ASSERT_TRUE(store::save_settings(**store, s).ok());
  ASSERT_TRUE(store::insert_watched_folder(**store, (dir / "a").string()).ok());
  ASSERT_TRUE(store::insert_watched_folder(**store, (dir / "gone").string()).ok());

  auto reply = get_problem_report(**store, dir / "logs");
  ASSERT_TRUE(reply.ok());
  auto report = read_report_text(*reply);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->kind, "problem");
  EXPECT_EQ(report->message, "");
  EXPECT_FALSE(report->location.has_value());
  EXPECT_TRUE(report->frames.empty());
  // Each line as the program writes its records: an older build's or
  // another program's words are none of them.
  EXPECT_EQ(report->log,
            (std::vector<std::string>{"[2026-01-31][09:05:00][tarnel_lib][INFO] heartbeat: 1",
                                      "[2026-01-31][09:05:01][tarnel_lib][INFO] [value]", "[value]"}));
  EXPECT_EQ(report->app, (std::vector<std::string>{"automation: FullyAutomatic, thresholds 0.70/0.20",
                                                   "watched folders: 2, paused: false", "language: de",
                                                   "update checks: false"}));

  // A language an earlier build stored unchecked is read as the system's,
  // and no report carries it.
  s.language = "Mary Jones, Hauptstra\u00DFe 12";
  ASSERT_TRUE(store::save_settings(**store, s).ok());
  EXPECT_EQ(store::load_settings(**store)->language, "");
  lines = problem_report_settings_lines(**store);
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ((*lines)[2], "language: system");

  auto no_logs = get_problem_report(**store, dir / "missing");
  ASSERT_TRUE(no_logs.ok());
  EXPECT_TRUE(read_report_text(*no_logs)->log.empty());
  auto unresolved = get_problem_report(**store, AppError::invalid("no state folder"));
  ASSERT_FALSE(unresolved.ok());
  EXPECT_EQ(unresolved.error().display(), "no state folder");
}

// The rows of the scrub tables as lines of the log, 40 a report (as many as
// one keeps): none is a record of the program's, so none reaches the
// problem report, whatever it holds.
TEST(ProblemReport, ScrubsItsLogLinesAsTheScrubTablesSay) {
  TempDir dir;
  auto store = store::open_store(dir / "tarnel.db");
  ASSERT_TRUE(store.ok());
  std::vector<test_rows::ScrubRow> rows;
  for (const auto& row : test_rows::all_rows()) {
    if (row.input.find('\n') == std::string::npos) rows.push_back(row);
  }
  for (size_t from = 0; from < rows.size(); from += 40) {
    const size_t to = std::min(rows.size(), from + 40);
    std::string log;
    for (size_t i = from; i < to; ++i) log += rows[i].input + "\n";
    write_file(dir / "logs" / "tarnel.log", log);
    auto reply = get_problem_report(**store, dir / "logs");
    ASSERT_TRUE(reply.ok());
    auto report = read_report_text(*reply);
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report->log.size(), to - from);
    for (size_t i = from; i < to; ++i) EXPECT_EQ(report->log[i - from], "[value]") << rows[i].input;
  }
}

class SendReport : public ::testing::Test {
 protected:
  UploadTarget target(const std::string& path = "/api/report") const {
    return {server_.url(path), server_.ca_file(), std::chrono::seconds(5)};
  }
  // Sends a report of `kind` with the pending file in place; the error text
  // or "" on success.
  std::string send(const std::string& kind, const UploadTarget& to) {
    write_file(data_ / "crash-pending.json", "{" + kFull + "}");
    nlohmann::json report = nlohmann::json::parse("{" + kFull + "}");
    report["kind"] = kind;
    auto r = send_report(report, "note", "me@example.org", to, data_.path());
    if (r.ok()) {
      EXPECT_EQ(*r, "null");
      return "";
    }
    return r.error().display();
  }
  bool pending() const { return fs::exists(data_ / "crash-pending.json"); }

  HttpsServer server_;
  TempDir data_;
};

TEST_F(SendReport, PostsTheSubmissionAndDropsThePendingCrashOnlyAfterSuccess) {
  server_.answer("POST", "/api/report", 204);
  EXPECT_EQ(send("Crash", target()), "");
  EXPECT_TRUE(pending());
  EXPECT_EQ(send("problem", target()), "");
  EXPECT_TRUE(pending());
  EXPECT_EQ(send("crash", target()), "");
  EXPECT_FALSE(pending());

  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].target, "/api/report");
  EXPECT_EQ(seen[2].header("Content-Type"), "application/json");
  EXPECT_EQ(
      seen[2].body,
      R"({"email":"me@example.org","note":"note","report":{"app":[],"frames":["0: __libc_start_main"],"kind":"crash",)"
      R"("location":null,"log":[],"message":"panic","os":"linux x86_64","time":"2026-03-01T10:00:00+00:00",)"
      R"("version":"0.1.7"}})");
}

// The page hands back a report object of its own: it is scrubbed before it
// leaves, whatever the page put in it.
TEST_F(SendReport, WhatThePageSendsIsScrubbedBeforeItLeaves) {
  server_.answer("POST", "/api/report", 204);
  nlohmann::json report = nlohmann::json::parse("{" + kFull + "}");
  report["message"] = "Authorization: Bearer abcdefghijklmnopqrstuvwxyz";
  report["log"] = {"read /home/u/taxes/2024.pdf", "card 4111 1111 1111 1111"};
  ASSERT_TRUE(send_report(report, "", "", target(), data_.path()).ok());
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  const auto sent = nlohmann::json::parse(seen[0].body)["report"];
  EXPECT_EQ(sent["message"], "Authorization: [secret]");
  EXPECT_EQ(sent["log"], nlohmann::json({"read [path] ", "card [card]"}));
}

TEST_F(SendReport, AnAnswerOutsideSuccessNamesItsStatusAndKeepsThePendingFile) {
  const std::vector<std::pair<HttpsServer::Answer, std::string>> cases = {
      {404, "404 Not Found"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {599, "599 <unknown status code>"},
      // A redirect is not followed, not even to the same server.
      {HttpsServer::Answer::redirect("/elsewhere", 302), "302 Found"},
  };
  server_.answer("POST", "/elsewhere", 204);
  for (const auto& [answer, status] : cases) {
    server_.answer("POST", "/api/report", answer);
    EXPECT_EQ(send("crash", target()), "The report couldn't be sent (" + status + "). Try again later.");
    EXPECT_TRUE(pending());
  }
  for (const auto& request : server_.requests()) EXPECT_EQ(request.target, "/api/report");
}

TEST_F(SendReport, NoAnswerIsTheConnectionMessage) {
  const std::string unreachable =
      "tarnel couldn't reach tarnel.app. Check your internet connection and try again.";
  server_.answer("POST", "/slow", HttpsServer::Answer::silent());
  UploadTarget slow = target("/slow");
  slow.timeout = std::chrono::seconds(1);
  EXPECT_EQ(send("crash", slow), unreachable);

  UploadTarget closed = target();
  closed.url = "https://127.0.0.1:" + std::to_string(HttpsServer::closed_port()) + "/api/report";
  EXPECT_EQ(send("crash", closed), unreachable);

  HttpsServer impostor({.certificate_name = "another.example"});
  impostor.answer("POST", "/api/report", 204);
  EXPECT_EQ(send("crash", {impostor.url("/api/report"), impostor.ca_file(), std::chrono::seconds(5)}),
            unreachable);
  EXPECT_TRUE(impostor.requests().empty());

  // Trusted only through the authority it was given: the server's own
  // certificate is refused without it.
  server_.answer("POST", "/api/report", 204);
  HttpsServer other;
  EXPECT_EQ(send("crash", {server_.url("/api/report"), other.ca_file(), std::chrono::seconds(5)}),
            unreachable);
  EXPECT_TRUE(pending());
}

TEST_F(SendReport, AReportThatDoesNotReadIsRefusedBeforeAnythingIsSent) {
  server_.answer("POST", "/api/report", 204);
  auto r =
      send_report(nlohmann::json::parse(R"({"kind":"crash","version":"v","os":"o","time":"t","message":""})"),
                  "", "", target(), data_.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "invalid args `report` for command `send_report`: missing field `frames`");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace tarnel::app
