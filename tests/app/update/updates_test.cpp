// The update check, the daily thread and the install against a local HTTPS
// server with this run's certificate, keys and packages: what the slot holds
// afterwards, which events went out, what reached the server and what the
// install root looks like.
#include "app/update/updates.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <nlohmann/json.hpp>

#include "../fake_desktop.h"
#include "app/desktop_app.h"
#include "app/update/update_install.h"
#include "app/update/update_signature.h"
#include "common/log.h"
#include "https_server.h"
#include "platform/user_install.h"
#include "store/settings_store.h"
#include "store/store.h"
#include "temp_dir.h"
#include "update_fixture.h"

namespace tarnel::app {
namespace {

using namespace test;
using tarnel::test::HttpsServer;

// The notes repeat the version, so a test can rebuild the expected text from the version alone,
// and `platform` is a parameter so that a case can offer a release without an entry for
// linux-x86_64.
std::string release_json(const std::string& version, const std::string& url, const std::string& signature,
                         const char* platform = "linux-x86_64") {
  // Nested pairs whose first element is a string become JSON objects, so `platforms` holds one
  // object keyed by `platform`, with `url` and `signature` inside it.
  nlohmann::json doc = {{"version", version},
                        {"notes", "What's new in " + version},
                        {"platforms", {{platform, {{"url", url}, {"signature", signature}}}}}};
  return doc.dump();
}

// Takes the body as text rather than as a JSON value, so that cases can also serve cut-off JSON or
// an empty body under an error status.
HttpsServer::Answer json_answer(const std::string& body, int status = 200) {
  return HttpsServer::Answer(status, body, {{"Content-Type", "application/json"}});
}

class UpdatesTest : public ::testing::Test {
 protected:
  // The order counts: make_tar leaves the archive on disk, sign() then reads that same file, and
  // `package` keeps its bytes for the server to hand out.
  void SetUp() override {
    key = make_key(dir.path(), "maker");
    write_program_files(dir / "src", "0.2.0");
    package = make_tar(dir / "src", program_members(), dir / "tarnel-0.2.0.tar.gz");
    // The signed comment carries the version as one of its tab-separated fields. The install
    // compares it with the version of the pending update, so a package signed for another version
    // is refused.
    signature = sign(key, dir / "tarnel-0.2.0.tar.gz", "timestamp:1\tversion:0.2.0");
    // Endpoint, public key and CA file all belong to this run; the CA file is what lets the client
    // accept the local server's certificate.
    config = {server.url("/updates/latest.json"), key.pubkey, server.ca_file()};
  }

  // The emitter copies both views into strings, because they need not outlive the call. It holds
  // `this`, so it must not be used after the fixture is gone.
  EmitEvent recorder() {
    return [this](std::string_view event, std::string_view payload) {
      std::lock_guard lock(mutex);
      events.emplace_back(event, payload);
    };
  }

  // Returns a copy made under the lock, so that a test can look through it without holding the
  // mutex.
  std::vector<std::pair<std::string, std::string>> sent() {
    std::lock_guard lock(mutex);
    return events;
  }

  // Only the version and the address change with the argument; the signature stays that of the
  // 0.2.0 package. That is enough for a check, which reads the release description and doesn't
  // fetch the package.
  void announce(const std::string& version) {
    server.answer(
        "GET", "/updates/latest.json",
        json_answer(release_json(version, server.url("/tarnel-" + version + ".tar.gz"), signature)));
  }

  // With the default version this is the update that the fixture's package satisfies. Tests pass
  // another version just to mark the slot, so that they can tell afterwards whether it was
  // touched.
  UpdateHandle handle(const std::string& version = "0.2.0") {
    return UpdateHandle{version, "notes", server.url("/tarnel-" + version + ".tar.gz"), signature};
  }

  tarnel::test::TempDir dir;
  HttpsServer server;
  MinisignKey key;
  std::string package;
  std::string signature;
  UpdaterConfig config;
  // Guards `events`, which recorder() appends to and sent() copies.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

// Covers the three outcomes of a check: a failure keeps the slot, a newer release replaces what it
// holds, and a good answer without a newer release clears it.
TEST_F(UpdatesTest, CheckReplacesTheSlotOnSuccessAndKeepsItOnFailure) {
  const std::string invalid(kInvalidReleaseText);
  struct Case {
    const char* what;
    HttpsServer::Answer answer;
    std::string endpoint;              // empty: the server's
    std::optional<std::string> found;  // the version found
    std::optional<std::string> error;  // exact text
  };
  // Nothing is served at this address and the signature in the cases is just "s". The successful
  // cases therefore also show that a check neither downloads nor verifies the package.
  const std::string url = server.url("/p.tar.gz");
  // The running version is 0.1.7. By semantic versioning a pre-release sorts before its release,
  // so 0.2.0-beta.1 is newer than 0.1.7 while 0.1.7-rc.1 is older. A row with neither `found` nor
  // `error` expects a check that succeeds and finds nothing.
  const Case cases[] = {
      {"newer", json_answer(release_json("0.2.0", url, "s")), "", "0.2.0", {}},
      {"newer pre-release", json_answer(release_json("0.2.0-beta.1", url, "s")), "", "0.2.0-beta.1", {}},
      {"same", json_answer(release_json("0.1.7", url, "s")), "", std::nullopt, {}},
      {"older", json_answer(release_json("0.1.6", url, "s")), "", std::nullopt, {}},
      {"pre-release of the running version",
       json_answer(release_json("0.1.7-rc.1", url, "s")),
       "",
       std::nullopt,
       {}},
      {"broken JSON", json_answer("{\"version\":\"0.2.0\","), "", {}, invalid},
      {"missing platform",
       json_answer(release_json("0.2.0", url, "s", "windows-x86_64")),
       "",
       {},
       "the platform `linux-x86_64` was not found in the response `platforms` object"},
      {"404", json_answer("", 404), "", {}, invalid},
      {"500 with a good body", json_answer(release_json("0.2.0", url, "s"), 500), "", {}, invalid},
      {"plain http endpoint",
       {},
       "http://127.0.0.1:1/updates/latest.json",
       {},
       std::string(kInsecureEndpointText)},
  };
  for (const Case& c : cases) {
    server.answer("GET", "/updates/latest.json", c.answer);
    PendingUpdate pending;
    // No case offers 0.1.8, so finding it afterwards proves that the check left the slot alone.
    pending.replace(handle("0.1.8"));
    // The events belong to the fixture and would add up over the cases; the count of one below
    // holds only if each case starts from none.
    events.clear();
    UpdaterConfig used = config;
    // Only the http case sets its own endpoint. It is refused for its scheme, so the answer set on
    // the server plays no part in it.
    if (!c.endpoint.empty()) used.endpoint = c.endpoint;

    auto checked = check_for_update(used, &pending, recorder());
    if (c.error) {
      ASSERT_FALSE(checked.ok()) << c.what;
      EXPECT_EQ(checked.error().display(), *c.error) << c.what;
      EXPECT_EQ(pending.info()->version, "0.1.8") << c.what << ": a failed check keeps the slot";
      EXPECT_TRUE(sent().empty()) << c.what;
      // A failed result has no value, so the code below, which dereferences `checked`, must not be
      // reached.
      continue;
    }
    ASSERT_TRUE(checked.ok()) << c.what << ": " << checked.error().display();
    if (c.found) {
      // Both the result and the slot are optionals compared with a plain value. An empty optional
      // is unequal to it, so no separate has_value() test is needed.
      const UpdateInfo expected{*c.found, "What's new in " + *c.found};
      EXPECT_EQ(*checked, expected) << c.what;
      EXPECT_EQ(pending.info(), expected) << c.what;
      ASSERT_EQ(sent().size(), 1u) << c.what;
      EXPECT_EQ(sent()[0].first, "update-available");
      EXPECT_EQ(sent()[0].second, update_info_json(expected));
    } else {
      // Here `checked` is ok and holds an empty optional: "nothing newer" is an answer, not an
      // error.
      EXPECT_FALSE(checked->has_value()) << c.what;
      EXPECT_FALSE(pending.holds()) << c.what << ": no newer release clears the slot";
      EXPECT_TRUE(sent().empty()) << c.what;
    }
  }
}

// Two different causes, a refused connection and a certificate for the wrong name, must give the
// user the same sentence, while the log keeps the client's own words.
TEST_F(UpdatesTest, AServerOutOfReachIsTheConnectionMessageAndTheClientsTextIsLogged) {
  std::ostringstream lines;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
  // Only level and message are printed, without the time, so that the records can be matched as
  // fixed text.
  sink->set_pattern("[%l] %v");
  auto logger = log::get("tarnel_lib::updates");
  logger->sinks().push_back(sink);
  // This server does listen, but its certificate names another.example and not the address it is
  // reached at. The client has to give up before sending a request, which is why requests() is
  // empty at the end.
  HttpsServer impostor({.certificate_name = "another.example"});
  const std::string endpoints[] = {
      "https://127.0.0.1:" + std::to_string(HttpsServer::closed_port()) + "/latest.json",
      impostor.url("/updates/latest.json"),
  };
  for (const std::string& endpoint : endpoints) {
    PendingUpdate pending;
    pending.replace(handle("0.1.8"));
    auto checked = check_for_update({endpoint, key.pubkey, server.ca_file()}, &pending, recorder());
    ASSERT_FALSE(checked.ok()) << endpoint;
    EXPECT_EQ(checked.error().display(),
              "tarnel couldn't reach tarnel.app. Check your internet connection and try again.");
    EXPECT_EQ(pending.info()->version, "0.1.8");
  }
  logger->sinks().pop_back();
  // The client's text is a value of the record, marked as an error's.
  EXPECT_TRUE(lines.str().starts_with("[info] update check: \u27E6e")) << lines.str();
  // This text comes from the first endpoint, the closed port, where no connection is made at all.
  EXPECT_NE(lines.str().find("Failed to connect"), std::string::npos) << lines.str();
  // The first record starts the string and so has no newline before it; a match that begins with a
  // newline can only be a later record, the one for the second server.
  EXPECT_NE(lines.str().find("\n[info] update check: \u27E6e"), std::string::npos) << lines.str();
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(impostor.requests().empty());
}

TEST_F(UpdatesTest, TwoFindsSendTwoEqualEventsAndTheSlotIsFilledFirst) {
  announce("0.2.0");
  PendingUpdate pending;
  // What the slot held at the moment of each event. A page that asks for the pending update as
  // soon as it hears the event must find it there.
  std::vector<std::optional<UpdateInfo>> seen_in_slot;
  const EmitEvent emit = [&](std::string_view event, std::string_view payload) {
    seen_in_slot.push_back(pending.info());
    // Each call to recorder() makes a new emitter, but they all append to the same `events`.
    recorder()(event, payload);
  };
  ASSERT_TRUE(check_for_update(config, &pending, emit).ok());
  // The second check finds the version that is already in the slot. It still sends an event, equal
  // to the first, rather than staying silent.
  ASSERT_TRUE(check_for_update(config, &pending, emit).ok());
  const auto got = sent();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], got[1]);
  // The text is compared whole, so `version` must come before `notes`; a JSON object that sorts
  // its keys would write them the other way round.
  EXPECT_EQ(got[0].second, R"({"version":"0.2.0","notes":"What's new in 0.2.0"})");
  for (const auto& info : seen_in_slot) EXPECT_EQ(info->version, "0.2.0");
  // Without a slot the check still answers and tells the page.
  EXPECT_EQ(check_for_update(config, nullptr, recorder())->value().version, "0.2.0");
  // Two events from the checks with a slot and one from the check without.
  EXPECT_EQ(sent().size(), 3u);
}

TEST(UpdateInfoTest, Json) {
  // No update at all is the JSON value null, while an update without notes is an object whose
  // `notes` is null; the page can tell the two apart.
  EXPECT_EQ(update_info_json(std::nullopt), "null");
  EXPECT_EQ(update_info_json(UpdateInfo{"0.2.0", std::nullopt}), R"({"version":"0.2.0","notes":null})");
  // Quotes and the newline are escaped as JSON requires, but the angle brackets pass through
  // unchanged. In the raw string the backslashes stand for themselves.
  EXPECT_EQ(update_info_json(UpdateInfo{"0.2.0", "<b>\"quoted\"</b>\n"}),
            R"({"version":"0.2.0","notes":"<b>\"quoted\"</b>\n"})");
}

// The desktop program's bodies of check_for_updates, get_pending_update and
// install_update, as the dispatcher calls them.
TEST_F(UpdatesTest, DesktopHostAnswersTheThreeCommands) {
  auto desktop = std::make_shared<app::test::FakeDesktop>();
  auto app = DesktopApp::create(desktop, {"tarnel"});
  app->set_updater_config(config);
  announce("0.2.0");
  const std::string found = R"({"version":"0.2.0","notes":"What's new in 0.2.0"})";

  EXPECT_EQ(*app->get_pending_update(), "null");
  // The empty slot is reported although this copy couldn't update itself either, so the slot is
  // looked at before the install location.
  EXPECT_EQ(app->install_update().error().display(), kNoUpdateWaitingText);
  // The answer to the page and the payload of the event are the same text, and get_pending_update
  // then repeats it from the slot.
  EXPECT_EQ(*app->check_for_updates(), found);
  ASSERT_EQ(desktop->events.size(), 1u);
  EXPECT_EQ(desktop->events[0], (std::pair<std::string, std::string>("update-available", found)));
  EXPECT_EQ(*app->get_pending_update(), found);
  // The tests run from the build tree, which can't update itself.
  EXPECT_EQ(app->install_update().error().display(), kCannotSelfUpdateText);
  // The refused install has used up the slot: the update is taken out before the install is tried
  // and isn't put back.
  EXPECT_EQ(*app->get_pending_update(), "null");

  server.answer("GET", "/updates/latest.json", json_answer("", 404));
  auto failed = app->check_for_updates();
  ASSERT_FALSE(failed.ok());
  // The page gets the check's own text, with the kind Invalid and nothing put in front of it.
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Invalid);
  EXPECT_EQ(failed.error().display(), kInvalidReleaseText);
}

class UpdateThreadTest : public UpdatesTest {
 protected:
  // The base set-up has to run first, because announce() uses the signature made there.
  void SetUp() override {
    UpdatesTest::SetUp();
    auto opened = store::open_store(dir / "tarnel.db");
    ASSERT_TRUE(opened.ok());
    // The state has a store but no engine; the loop gets its on/off setting from the store.
    state = std::make_shared<commands::AppState>(commands::AppState{*opened, nullptr});
    announce("0.2.0");
  }

  // Saves the setting in the store, where the loop reads it through the state. The callback
  // returns success so that the change is kept.
  void set_checking(bool on) {
    auto saved = store::modify_settings(*state->store, [on](store::Settings& s) -> Result<void> {
      s.check_for_updates = on;
      return {};
    });
    ASSERT_TRUE(saved.ok());
  }

  // Runs the thread for `cycles` days; gives what it did in order.
  std::vector<std::string> run(int cycles, bool registered = true) {
    std::vector<std::string> steps;
    UpdateCheckLoop loop;
    // A null state stands for a program whose app state isn't registered yet; the loop must get
    // through that without checking.
    loop.state = [&]() -> std::shared_ptr<const commands::AppState> { return registered ? state : nullptr; };
    loop.pending = pending;
    // Notes the step and then makes the real check against the local server, so a test sees both
    // when the loop called it and what came of it.
    loop.check = [&] {
      steps.push_back("check");
      return check_for_update(config, pending.get(), recorder());
    };
    int sleeps = 0;
    // No time passes here; the length asked for is only noted. Returning false ends the loop. With
    // `cycles` = 1 the first sleep gives 1 <= 1 and goes on, the second gives 2 <= 1 and stops, so
    // a run always has one sleep more than `cycles`.
    loop.sleep = [&](std::chrono::seconds s) {
      steps.push_back("sleep " + std::to_string(s.count()));
      return ++sleeps <= cycles;
    };
    // Runs on the test's own thread and returns once `sleep` gives false, so `steps` is complete
    // and needs no lock.
    run_update_check_thread(loop);
    return steps;
  }

  std::shared_ptr<commands::AppState> state;
  // Kept between calls of run(), so that a test can fill or empty the slot before a run and read
  // it after.
  std::shared_ptr<PendingUpdate> pending = std::make_shared<PendingUpdate>();
};

TEST_F(UpdateThreadTest, FirstCheckComesAfterTheFirstSleepThenDaily) {
  set_checking(true);
  // The first wait is one minute after the start and the later ones are a day, 24 * 3600 = 86400
  // seconds.
  EXPECT_EQ(run(1), (std::vector<std::string>{"sleep 60", "check", "sleep 86400"}));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(pending->info()->version, "0.2.0");
}

TEST_F(UpdateThreadTest, FailedChecksAreTriedAgainEachDay) {
  set_checking(true);
  server.answer("GET", "/updates/latest.json", json_answer("", 503));
  std::ostringstream lines;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
  sink->set_pattern("[%n][%l] %v");
  auto logger = log::get("tarnel_lib::updates");
  logger->sinks().push_back(sink);
  // A failed check leaves the slot empty, so nothing holds back the next day's check, and the wait
  // doesn't get shorter after a failure.
  EXPECT_EQ(run(2), (std::vector<std::string>{"sleep 60", "check", "sleep 86400", "check", "sleep 86400"}));
  logger->sinks().pop_back();
  const std::string line =
      "[tarnel_lib::updates][info] update check failed: \u27E6e:" + std::string(kInvalidReleaseText) +
      "\u27E7\n";
  // The whole log is compared: one line for each failed check and nothing besides, all at info
  // level.
  EXPECT_EQ(lines.str(), line + line);
  EXPECT_FALSE(pending->holds());
}

TEST_F(UpdateThreadTest, NoRequestWhileOffPendingOrUnregistered) {
  set_checking(false);
  // With the setting off the loop doesn't even call `check`, but it keeps its daily rhythm, so
  // switching the setting on takes effect without a restart. Three cycles make four sleeps.
  EXPECT_EQ(run(3), (std::vector<std::string>{"sleep 60", "sleep 86400", "sleep 86400", "sleep 86400"}));
  set_checking(true);
  // The setting is on now, so the waiting update is the only thing left that can hold the check
  // back.
  pending->replace(handle("0.1.9"));
  run(2);
  // Empties the slot again, so that in the next run the missing state is the only reason not to
  // check.
  pending->replace(std::nullopt);
  run(2, /*registered=*/false);
  // Counts over all three runs, since the server keeps every request it got.
  EXPECT_TRUE(server.requests().empty());
}

class InstallUpdateTest : public UpdatesTest {
 protected:
  void SetUp() override {
    UpdatesTest::SetUp();
    make_layout(root);
    // The good package is served at the address that handle() gives by default; the failure cases
    // that need other bytes add addresses of their own.
    server.answer("GET", "/tarnel-0.2.0.tar.gz", HttpsServer::Answer(200, package));
  }

  // The restart is replaced by a callback that notes the path, so no program is started. An empty
  // `at` stands for a copy that isn't in a user-level install.
  Result<void> install(const std::optional<fs::path>& at) {
    return install_update(config, &pending, at, [this](const fs::path& executable) -> Result<void> {
      restarted.push_back(executable);
      return {};
    });
  }

  // Built from the base class's `dir`, which is already constructed when this member is
  // initialised.
  fs::path root = dir / "lib" / "tarnel";
  PendingUpdate pending;
  std::vector<fs::path> restarted;
};

TEST_F(InstallUpdateTest, GoodPackageIsInstalledAndTheNewProgramStarted) {
  pending.replace(handle());
  auto installed = install(root);
  ASSERT_TRUE(installed.ok()) << installed.error().display();
  // The new program is started through `current` and not through its version folder, so the link
  // must already point to 0.2.0 by then.
  EXPECT_EQ(restarted, std::vector<fs::path>{root / "current" / "tarnel"});
  // The link's target is relative, as in make_layout, so the install root can be moved as a whole.
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.2.0");
  // The version that was running until now stays in place beside the new one.
  EXPECT_TRUE(fs::exists(root / "versions" / "0.1.7" / "tarnel"));
  EXPECT_FALSE(pending.holds());

  const auto requests = server.requests();
  // The handle carries address and signature, so the install fetches only the package and doesn't
  // ask for the release description again.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/tarnel-0.2.0.tar.gz");
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
  // The agent names the version that is running, not the one being fetched.
  EXPECT_EQ(requests[0].header("User-Agent"), "tarnel-updater/0.1.7");
}

TEST_F(InstallUpdateTest, EveryFailureLeavesTheRootAndAnEmptySlot) {
  const MinisignKey other = make_key(dir.path(), "other");
  // This file lies beside `src`, so that tar, run in `src`, finds something real to pack under the
  // name "../x".
  tarnel::test::write_file(dir / "x", "outside");
  fs::create_symlink("tarnel", dir / "src" / "link");
  // These packages are signed with the right key and for the right version, so only the name or
  // type of an entry can be the reason to refuse them. Each gets its own address, because all of
  // them exist before the first case runs.
  auto bad_package = [&](const std::string& name, const std::vector<std::string>& members) {
    const fs::path file = dir / (name + ".tar.gz");
    const std::string bytes = make_tar(dir / "src", members, file);
    server.answer("GET", "/" + name + ".tar.gz", HttpsServer::Answer(200, bytes));
    return UpdateHandle{"0.2.0", {}, server.url("/" + name + ".tar.gz"), sign(key, file, "version:0.2.0")};
  };
  // One byte more than what was signed, under a signature that is otherwise good.
  server.answer("GET", "/altered.tar.gz", HttpsServer::Answer(200, package + "x"));
  // The redirect leads to the path of the good package, so what must stop the download is the
  // change from https to http.
  server.answer("GET", "/to-http.tar.gz",
                HttpsServer::Answer::redirect("http://127.0.0.1:" + std::to_string(server.port()) +
                                              "/tarnel-0.2.0.tar.gz"));
  std::string raw = unbase64(signature_lines(signature).at(1));
  raw[1] = 'X';
  const std::string url = server.url("/tarnel-0.2.0.tar.gz");
  // Signs the unchanged good package again, so that these cases differ from a working update only
  // in the key or the trusted comment.
  const auto signed_with = [&](const MinisignKey& k, const std::string& comment) {
    return sign(k, dir / "tarnel-0.2.0.tar.gz", comment);
  };

  struct Case {
    const char* what;
    UpdateHandle update;
    std::string error;  // a text ending in "…" is matched by its start
  };
  // The tampered comment still names 0.2.0, so the version check alone would let it through; it
  // fails because the comment is itself signed. In the three entry cases the bad member comes
  // after all the good programs, so a refusal late in the archive must leave no trace either.
  const Case cases[] = {
      {"404",
       {"0.2.0", {}, server.url("/gone.tar.gz"), signature},
       "Download request failed with status: 404 Not Found"},
      {"altered body",
       {"0.2.0", {}, server.url("/altered.tar.gz"), signature},
       std::string(kVerificationFailedText)},
      {"another key",
       {"0.2.0", {}, url, signed_with(other, "version:0.2.0")},
       std::string(kDifferentKeyText)},
      {"tampered trusted comment",
       {"0.2.0", {}, url, with_line(signature, 2, "trusted comment: version:0.2.0")},
       std::string(kVerificationFailedText)},
      {"another version",
       {"0.2.0", {}, url, signed_with(key, "version:0.3.0")},
       signed_version_mismatch("0.3.0", "0.2.0")},
      {"no version", {"0.2.0", {}, url, signed_with(key, "timestamp:1")}, std::string(kNoSignedVersionText)},
      {"bad Base64", {"0.2.0", {}, url, "%%%"}, std::string(kInvalidEncodingText)},
      {"wrong algorithm",
       {"0.2.0", {}, url, with_line(signature, 1, base64(raw))},
       std::string(kUnexpectedAlgorithmText)},
      {"http address",
       {"0.2.0", {}, "http://127.0.0.1:" + std::to_string(server.port()) + "/tarnel-0.2.0.tar.gz", signature},
       std::string(kInsecureDownloadText)},
      {"redirect to http", {"0.2.0", {}, server.url("/to-http.tar.gz"), signature}, "Protocol \"http\"…"},
      {"../x", bad_package("climb", program_members({"../x"})), unsafe_entry_text("../x")},
      {"/x", bad_package("absolute", program_members({(dir / "x").string()})),
       unsafe_entry_text((dir / "x").string())},
      {"a link", bad_package("link", program_members({"link"})), unsafe_entry_text("link")},
  };
  // One snapshot serves all cases, since each of them must leave the root as it found it.
  const auto before = listing(root);
  for (const Case& c : cases) {
    pending.replace(c.update);
    auto installed = install(root);
    ASSERT_FALSE(installed.ok()) << c.what;
    const std::string text = installed.error().display();
    if (c.error.ends_with("…")) {
      // The ellipsis takes more than one byte in UTF-8, so its length is asked for and not taken
      // as 1. `Protocol "http"…` is compared as `Protocol "http"`, because the rest of the text is
      // the HTTP client's.
      EXPECT_TRUE(text.starts_with(c.error.substr(0, c.error.size() - std::string("…").size()))) << text;
    } else {
      EXPECT_EQ(text, c.error) << c.what;
    }
    // The listing has every name with its bytes, link target and executable bit, so a leftover
    // download or a half-unpacked folder would show as well as a changed file.
    EXPECT_EQ(listing(root), before) << c.what;
    EXPECT_FALSE(pending.holds()) << c.what;
    // The failed install has emptied the slot, so trying again needs a new check first.
    auto again = install(root);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().display(), kNoUpdateWaitingText) << c.what;
  }
  EXPECT_TRUE(restarted.empty());
}

TEST_F(InstallUpdateTest, OutsideTheLayoutOrWithNothingPending) {
  // The root is good here, so the empty slot is the only reason to fail.
  auto none = install(root);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display(), kNoUpdateWaitingText);

  pending.replace(handle());
  auto outside = install(std::nullopt);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().display(), kCannotSelfUpdateText);
  // The update is taken from the slot even when it turns out that this copy can't install it.
  EXPECT_FALSE(pending.holds());
  EXPECT_TRUE(server.requests().empty()) << "nothing is downloaded for a copy that can't update itself";
  // The path has no `versions` folder above it, so it isn't recognised as part of a user-level
  // install.
  EXPECT_EQ(platform::user_install_root(dir / "build" / "tarnel"), std::nullopt);
}

}  // namespace
}  // namespace tarnel::app
