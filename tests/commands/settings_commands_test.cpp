// The settings commands on a real database, a real engine and watcher and a
// private autostart folder: the order of update_settings' steps, what each
// failure leaves behind, the folder-rule check on real folders, launch at
// sign-in as the desktop reads it back, and set_company_name beside other
// writers of the record.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "commands/settings_commands.h"
#include "platform/autostart.h"
#include "platform/executable_path.h"
#include "state_fixture.h"
#include "store/settings.h"

namespace tarnel::commands::testing {
namespace {

using test::read_file;
using test::write_file;

// Sends whole settings records through the commands and checks four places afterwards: the answer,
// the settings table, the autostart entry and the host's log of callbacks. Together the tests pin
// the order of an update: validation comes first, launch at sign-in is switched before the record
// is saved, and the purge of old jobs follows the save. A failure before or during the save
// therefore has to leave the old state, while a failed purge leaves the new record in force. The
// last tests cover set_company_name, including a second thread writing to the same record.
// Expected JSON comes from the serializer the store uses, so answers are compared as exact text.
std::string settings_text(const store::Settings& settings) {
  auto text = settings_json(settings);
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

// Splices the serialized record in as it is, without parsing it again, so numbers and key order
// reach the command just as settings_json wrote them.
std::string update_args(const store::Settings& settings) {
  return R"({"settings":)" + settings_text(settings) + "}";
}

// The Exec line of an entry as the desktop runs it: the key file's string,
// split as a shell would, then "%%" read as "%" in each argument (GIO
// expands field codes after splitting).
std::vector<std::string> exec_argv(const fs::path& entry) {
  // Each GLib step runs only if the one before it succeeded, so a single error variable is enough
  // and is never set twice. On failure the result is empty and the test is marked as failed.
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  std::vector<std::string> out;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, &error)) {
    // Reading the value as a string already undoes the key file's own escapes, so a doubled
    // backslash is halved here, before the shell rules are applied.
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
    gchar** argv = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, &error)) {
      for (gchar** a = argv; *a; ++a) {
        std::string arg = *a, plain;
        // Keeps the first percent sign of a pair and skips the second, so "100%%" becomes "100%".
        // A single percent sign is kept as it stands.
        for (size_t i = 0; i < arg.size(); ++i) {
          plain += arg[i];
          if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') ++i;
        }
        out.push_back(plain);
      }
      g_strfreev(argv);
    }
    // g_free accepts null, so this also covers an entry without an Exec key.
    g_free(exec);
  }
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  g_key_file_free(file);
  return out;
}

using SettingsTest = StateTest;

TEST_F(SettingsTest, GetSettingsWritesThresholdsAsFloats) {
  auto answer = call("get_settings");
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->json, settings_text(store::Settings{}));
  // A float widened to double would print as 0.44999998807907104, which this search would not
  // find.
  EXPECT_NE(answer->json.find(R"("reviewThreshold":0.45)"), std::string::npos) << answer->json;
}

TEST_F(SettingsTest, SavingTheStoredRecordRunsEveryStepButTheSideEffects) {
  store::Settings stored;
  // Thirty days would make the job from 2000 due for removal, so its survival shows that the purge
  // depends on the value changing, not on the save.
  stored.history_days = 30;
  stored.company_names = {{"Acme Corp", "Acme"}};
  save(stored);
  // A finished job old enough for the purge: an unchanged historyDays keeps it.
  seed_job("renamed", docs_ / "old.pdf", nullptr);
  exec("UPDATE jobs SET updated_at = '2000-01-01T00:00:00Z'");

  EXPECT_EQ(call("update_settings", update_args(stored)), ok(settings_text(stored)));
  EXPECT_EQ(text("SELECT COUNT(*) FROM jobs"), "1");
  EXPECT_FALSE(fs::exists(autostart_entry()));
  // No activity-changed event is expected, because the company names did not change and nothing in
  // the review queue had to be proposed again.
  EXPECT_EQ(host_.lines(),
            (std::vector<std::string>{"engine change", "tray", "answer " + settings_text(stored)}));
}

TEST_F(SettingsTest, MissingKeysTakeTheirDefaultsAndUnknownKeysAreDropped) {
  store::Settings expected;
  expected.language = "fr";
  EXPECT_EQ(call("update_settings", R"({"settings":{"language":"fr","sparkle":true}})"),
            ok(settings_text(expected)));
  // The stored text is the completed record with its defaults, not the two keys that were sent.
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'app'"), settings_text(expected));
}

TEST_F(SettingsTest, ValidationRefusesBeforeAnythingIsDone) {
  store::Settings next;
  // 0.3 lies below the default review threshold of 0.45, so the pair is refused.
  next.auto_threshold = 0.3f;
  // Switched on so that a startup step run before validation would leave an entry behind for the
  // check below to find.
  next.start_with_windows = true;
  EXPECT_EQ(call("update_settings", update_args(next)),
            error("the review threshold cannot be higher than the automatic threshold"));
  EXPECT_EQ(text("SELECT COUNT(*) FROM settings"), "0");
  EXPECT_FALSE(fs::exists(autostart_entry()));
  EXPECT_FALSE(logged("tray"));
}

TEST_F(SettingsTest, AbsoluteFolderRulesAreCheckedOnDisk) {
  // Rules stay two levels below the documents folder: a rule has at most
  // five levels in all.
  fs::create_directories(docs_ / "Archive");
  write_file(docs_ / "note.txt", "x");
  fs::create_symlink(docs_ / "Archive", docs_ / "link");
  const std::string d = docs_.path().string();
  struct Case {
    std::string rule;
    bool in_type_rule;
    // No value means the rule is accepted and saved.
    std::optional<std::string> refusal;
  };
  // The part checked on disk is the fixed path before the first placeholder: "/{year}" is judged
  // as "/", and a Missing folder after {year} is not looked for. Leading spaces are ignored,
  // backslashes count as separators, a link to a folder is accepted and a plain file counts as a
  // folder that does not exist. A relative rule such as "Invoices/{year}" passes without any such
  // folder having been made.
  const Case cases[] = {
      {"/{year}", false, "Destination /: watching an entire drive is not allowed: /"},
      {" /{year}/Taxes", true, "Destination /: watching an entire drive is not allowed: /"},
      {d + "/Missing/{year}", false, "Destination folder " + d + "/Missing does not exist."},
      {"/usr/share/{year}", false, "Destination /usr/share: system folders cannot be watched: /usr/share"},
      {d + "/note.txt/{year}", true, "Destination folder " + d + "/note.txt does not exist."},
      {d + "/link/{year}", false, std::nullopt},
      {d + "\\Archive\\{vendor}", true, std::nullopt},
      {d + "/{year}/Missing", true, std::nullopt},
      {"Invoices/{year}", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    store::Settings next;
    if (c.in_type_rule) {
      // Relies on the default record having at least two type rules; at() throws if it has fewer.
      next.naming.by_type.at(1).folder = c.rule;
    } else {
      next.naming.default_folder = c.rule;
    }
    auto answer = call("update_settings", update_args(next));
    if (c.refusal) {
      EXPECT_EQ(answer, error(*c.refusal));
      EXPECT_EQ(text("SELECT COUNT(*) FROM settings"), "0");
    } else {
      EXPECT_EQ(answer, ok(settings_text(next)));
      // Empties the table so that a later refused case can again expect a count of 0.
      exec("DELETE FROM settings");
    }
  }
}

TEST_F(SettingsTest, LaunchAtSignInFollowsTheSwitch) {
  store::Settings next;
  next.start_with_windows = true;
  ASSERT_EQ(call("update_settings", update_args(next)), ok(settings_text(next)));
  auto self = platform::running_executable_path();
  ASSERT_TRUE(self.ok());
  // The entry must name the running program itself and add --minimized as a separate argument.
  EXPECT_EQ(exec_argv(autostart_entry()), (std::vector<std::string>{self->string(), "--minimized"}));

  next.start_with_windows = false;
  ASSERT_EQ(call("update_settings", update_args(next)), ok(settings_text(next)));
  EXPECT_FALSE(fs::exists(autostart_entry()));
  // Already off with no entry: nothing to remove is fine.
  ASSERT_TRUE(platform::set_launch_at_sign_in(false, *self).ok());
}

TEST_F(SettingsTest, AutostartEntryRunsExactlyTheExecutable) {
  // Each name strains a layer of quoting: backslash and tab the key file's escapes, space, quotes,
  // dollar and backtick the shell's splitting, and the percent sign the field codes. The
  // executables are never created, because just the path text matters here.
  const std::string names[] = {"tar nel",     "say \"hi\"", "$HOME`x`", "100%",
                               "back\\slash", "it's",       "tab\there"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path exe = docs_ / name / "tarnel";
    ASSERT_TRUE(platform::set_launch_at_sign_in(true, exe).ok());
    EXPECT_EQ(exec_argv(autostart_entry()), (std::vector<std::string>{exe.string(), "--minimized"}));
    const std::string entry = read_file(autostart_entry());
    EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\nName=tarnel\nExec=", 0), 0u) << entry;
  }
  // The byte 0xff is not valid in UTF-8, so no entry text can be made for this path and an error
  // is returned.
  EXPECT_FALSE(platform::autostart_entry_text(fs::path("/opt/\xff/tarnel")).ok());
}

// The session runs the entry's Exec line as the user: under any umask the
// entry is the user's alone to write, in a folder nobody else can write to,
// and a folder another account can write, or owns, gets nothing.
TEST_F(SettingsTest, TheAutostartEntryIsTheUsersAloneToWriteWhateverTheUmask) {
  const fs::path exe = docs_ / "tarnel";
  const fs::path folder = autostart_entry().parent_path();
  // Masking with 07777 drops the file type bits and keeps the permissions together with the set-id
  // and sticky bits, so an unexpected special bit would fail the comparison too.
  auto mode_of = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  // With plain creation calls, umask 000 would leave the folder and entry writable by everyone,
  // 002 by the group, and 022 readable by others. The expected modes are the same for each.
  for (const mode_t mask : {mode_t{000}, mode_t{002}, mode_t{022}}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
    // Removes the folder so that each round creates it anew under its own mask; an existing folder
    // would keep its earlier mode.
    fs::remove_all(folder);
    // The umask belongs to the whole process, so the old value is kept and put back once both
    // writes are done.
    const mode_t before = ::umask(mask);
    ASSERT_TRUE(platform::set_launch_at_sign_in(true, exe).ok());
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(autostart_entry()), 0600u);
    // An entry an earlier build left open is replaced by one that is not.
    ASSERT_EQ(::chmod(autostart_entry().c_str(), 0666), 0);
    ASSERT_TRUE(platform::set_launch_at_sign_in(true, exe).ok());
    ::umask(before);
    EXPECT_EQ(mode_of(autostart_entry()), 0600u);
  }

  // The old entry has to go first, or the check that nothing was written could not tell a new
  // entry from the old one.
  fs::remove(autostart_entry());
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  auto open = platform::set_launch_at_sign_in(true, exe);
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error().display(), "the autostart folder is open to others: " + folder.string() +
                                        " (close it with: chmod go-w '" + folder.string() + "')");
  EXPECT_FALSE(fs::exists(autostart_entry()));
  // 0755 lets others read but not write, which is acceptable for the folder itself. The refusal
  // below can then come only from the open parent.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(config_.path().c_str(), 0777), 0);
  EXPECT_FALSE(platform::set_launch_at_sign_in(true, exe).ok()) << "an open configuration folder";
  EXPECT_FALSE(fs::exists(autostart_entry()));
  // Closes the parent again so that ownership is the one thing wrong in the last case.
  ASSERT_EQ(::chmod(config_.path().c_str(), 0700), 0);

  // The skip leaves the test at once, so this case has to stay last; the checks above have already
  // run for any user.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another account needs root to make";
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto theirs = platform::set_launch_at_sign_in(true, exe);
  ASSERT_FALSE(theirs.ok());
  EXPECT_EQ(theirs.error().display(), "the autostart folder belongs to another user: " + folder.string());
  EXPECT_FALSE(fs::exists(autostart_entry()));
  // Gives the folder back to root, the account running this part.
  ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
}

TEST_F(SettingsTest, AStartupFailureSavesNothing) {
  // A plain file sits where the autostart folder belongs, so the entry cannot be written.
  write_file(config_.path() / "autostart", "not a folder");
  store::Settings next;
  next.start_with_windows = true;
  auto answer = call("update_settings", update_args(next));
  ASSERT_TRUE(answer && !answer->ok);
  // Only the fixed beginning is compared, as the rest carries the underlying cause.
  EXPECT_EQ(answer->json.rfind(R"("Couldn't change the startup setting: )", 0), 0u) << answer->json;
  EXPECT_EQ(text("SELECT COUNT(*) FROM settings"), "0");
}

TEST_F(SettingsTest, ARefusedSaveSwitchesLaunchAtSignInBack) {
  store::Settings on;
  on.start_with_windows = true;
  // The trigger makes SQLite refuse the first save, at a point where launch at sign-in has already
  // been switched on and must be undone.
  exec("CREATE TRIGGER no_save BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'save refused'); END");
  EXPECT_EQ(call("update_settings", update_args(on)), error("database error: save refused"));
  EXPECT_FALSE(fs::exists(autostart_entry()));
  EXPECT_FALSE(logged("tray"));

  exec("DROP TRIGGER no_save");
  ASSERT_EQ(call("update_settings", update_args(on)), ok(settings_text(on)));
  const std::string entry = read_file(autostart_entry());
  // The row exists by now, so the next save is an update and needs a trigger of its own.
  exec("CREATE TRIGGER no_update BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'save refused'); END");
  // A default record has the switch off, so this run goes the other way: the entry is taken away
  // and has to come back when the save fails.
  EXPECT_EQ(call("update_settings", update_args(store::Settings{})), error("database error: save refused"));
  // Compares the full text, so an entry restored with different contents would fail.
  EXPECT_EQ(read_file(autostart_entry()), entry);
  EXPECT_TRUE(stored_settings().start_with_windows);
}

TEST_F(SettingsTest, AFailedPurgeIsAnsweredAndTheSavedPauseIsStillFollowed) {
  fs::create_directories(docs_ / "Inbox");
  ASSERT_TRUE(call("add_folder", R"({"path":")" + (docs_ / "Inbox").string() + R"("})")->ok);
  EXPECT_EQ(watched_now(), 0u);  // the default record is paused
  seed_job("renamed", docs_ / "Inbox" / "old.pdf", nullptr);
  exec("UPDATE jobs SET updated_at = '2000-01-01T00:00:00Z'");
  exec("CREATE TRIGGER no_purge BEFORE DELETE ON jobs BEGIN SELECT RAISE(ABORT, 'purge refused'); END");
  // Drops what add_folder logged, so that the exact list below holds this update alone.
  host_.log.clear();

  store::Settings next;
  next.monitoring_paused = false;
  // The changed number of days is what starts the purge that the trigger refuses.
  next.history_days = 7;
  EXPECT_EQ(call("update_settings", update_args(next)), error("database error: purge refused"));
  EXPECT_EQ(stored_settings(), next);
  EXPECT_EQ(watched_now(), 1u);
  // The engine and the tray are told of the saved record before the purge error is answered.
  EXPECT_EQ(host_.lines(),
            (std::vector<std::string>{"engine change", "tray", "answer \"database error: purge refused\""}));
}

TEST_F(SettingsTest, HistoryDaysChangedPurgesOldFinishedJobs) {
  seed_job("renamed", docs_ / "old.pdf", nullptr);
  // Just as old as the other job but still waiting for a decision, so the purge must leave it.
  seed_job("review", docs_ / "waiting.pdf", nullptr);
  exec("UPDATE jobs SET updated_at = '2000-01-01T00:00:00Z'");
  store::Settings next;
  next.history_days = 1;
  ASSERT_EQ(call("update_settings", update_args(next)), ok(settings_text(next)));
  EXPECT_EQ(text("SELECT group_concat(status) FROM jobs"), "review");
}

// Details as a job keeps them, with the vendor as it was found in the document. The company name
// list is applied later, when a name is proposed, so tests can change the list and watch the
// proposal follow.
nlohmann::json invoice_details(const std::string& vendor) {
  return {{"method", "rules"},
          {"fields",
           {{"vendor", vendor},
            {"documentType", "Invoice"},
            {"date", {{"year", 2024}, {"month", 3}, {"day", 1}}}}},
          {"reasons", nlohmann::json::array()},
          {"template", "{date}_{vendor}_{document_type}"},
          {"folder", ""}};
}

TEST_F(SettingsTest, ReorderedCompanyNamesReproposeTheReviewQueue) {
  store::Settings stored;
  stored.company_names = {{"Globex", "Globex Inc"}, {"Acme Corp", "Acme"}};
  save(stored);
  write_file(docs_ / "scan.pdf", "x");
  const int64_t id = seed_job("review", docs_ / "scan.pdf", invoice_details("ACME CORP"));

  store::Settings next = stored;
  // Swaps the entries without editing either, which shows that a change of order alone is enough
  // to refresh the queue.
  std::swap(next.company_names[0], next.company_names[1]);
  ASSERT_EQ(call("update_settings", update_args(next)), ok(settings_text(next)));
  // ACME CORP matches the entry for Acme Corp regardless of case and is replaced by Acme.
  EXPECT_EQ(text("SELECT proposed_name FROM jobs WHERE id = " + std::to_string(id)),
            "2024-03-01_Acme_Invoice.pdf");
  // The activity event comes before the engine and tray callbacks, so the order of this list
  // matters.
  EXPECT_EQ(host_.lines(), (std::vector<std::string>{"event activity-changed", "engine change", "tray",
                                                     "answer " + settings_text(next)}));
}

TEST_F(SettingsTest, SetCompanyName) {
  struct Case {
    std::vector<store::CompanyName> before;
    std::string found, name;
    std::optional<std::vector<store::CompanyName>> after;  // none: refused
    std::string refusal;
  };
  // In the first case the chosen name equals the found one apart from case, so the entry is
  // removed. In the second, outer spaces are trimmed and the old entry is matched despite the
  // double space inside; the new one goes to the end of the list and keeps that double space. A
  // blank name and one of 81 characters are refused and leave the list as it was.
  const Case cases[] = {
      {{{"acme corp", "Acme"}, {"Globex", "G"}}, "ACME Corp", "acme corp", {{{"Globex", "G"}}}, ""},
      {{{"acme corp", "Acme"}, {"Globex", "G"}},
       "  Acme  Corp ",
       " ACME ",
       {{{"Globex", "G"}, {"Acme  Corp", "ACME"}}},
       ""},
      {{}, "Acme", "  ", std::nullopt, "a company name entry is missing a name"},
      {{}, "Acme", std::string(81, 'x'), std::nullopt, "a company name is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found + " -> " + c.name);
    store::Settings stored;
    stored.company_names = c.before;
    save(stored);
    // Cleared for each case, since an event left from an earlier one would satisfy logged().
    host_.log.clear();
    nlohmann::json args = {{"found", c.found}, {"name", c.name}};
    auto answer = call("set_company_name", args.dump());
    if (c.after) {
      // The answer counts the jobs proposed again. The queue is empty here, so it is 0, yet the
      // activity event is still sent.
      EXPECT_EQ(answer, ok("0"));
      EXPECT_EQ(stored_settings().company_names, *c.after);
      EXPECT_TRUE(logged("event activity-changed"));
    } else {
      EXPECT_EQ(answer, error(c.refusal));
      EXPECT_EQ(stored_settings().company_names, c.before);
      EXPECT_FALSE(logged("event activity-changed"));
    }
  }
}

TEST_F(SettingsTest, SetCompanyNameReproposesAndKeepsOtherWriters) {
  write_file(docs_ / "scan.pdf", "x");
  const int64_t id = seed_job("review", docs_ / "scan.pdf", invoice_details("Acme Corp"));
  EXPECT_EQ(call("set_company_name", R"({"found":"acme corp","name":"Acme"})"), ok("1"));
  EXPECT_EQ(text("SELECT proposed_name FROM jobs WHERE id = " + std::to_string(id)),
            "2024-03-01_Acme_Invoice.pdf");

  // Company names from the page and trusted senders from another writer,
  // at once: every change is kept.
  constexpr int kEach = 20;
  std::thread senders([&] {
    for (int i = 0; i < kEach; ++i) {
      // The callback edits the record handed to it by modify_settings. Saving a copy read earlier
      // could overwrite a company name added in the meantime.
      auto r = store::modify_settings(*store_, [&](store::Settings& s) -> Result<void> {
        s.trusted_senders.push_back({"Sender " + std::to_string(i), "Invoice"});
        return {};
      });
      EXPECT_TRUE(r.ok());
    }
  });
  for (int i = 0; i < kEach; ++i) {
    // Each round uses a new found name, so no entry replaces another and the final count is exact.
    nlohmann::json args = {{"found", "Org " + std::to_string(i)}, {"name", "Name " + std::to_string(i)}};
    EXPECT_TRUE(call("set_company_name", args.dump())->ok);
  }
  // Waits for the other writer to finish before the record is read and counted.
  senders.join();
  const store::Settings after = stored_settings();
  // Twenty names from the loop plus the Acme entry saved at the start make 21.
  EXPECT_EQ(after.company_names.size(), kEach + 1u);
  EXPECT_EQ(after.trusted_senders.size(), size_t{kEach});
}

}  // namespace
}  // namespace tarnel::commands::testing
