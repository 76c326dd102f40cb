// The naming configuration file on real files: the exported form and its
// round trip, every check of the import in its order, files that must not be
// read (too large, a FIFO), a file chosen through a link, and a settings
// change saved by another connection while the import runs.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/naming_file.h"
#include "state_fixture.h"
#include "store/profiles.h"

namespace tarnel::commands::testing {
namespace {

using test::read_file;
using test::write_file;

// Exports and imports the naming configuration through the two commands and compares the answer,
// the bytes on disk and the settings in the store. An import starts from a file prepared in docs_
// and, where it matters, from default settings saved just before, so that a change must come from
// the file. An accepted import answers with the rules it stored and logs an activity event; a
// refused one must leave the defaults as they were. rules_json() uses the store's own serialiser
// to build the expected answers.
class NamingFileTest : public StateTest {
 protected:
  std::optional<Answer> export_to(const fs::path& path) {
    return call("export_naming", nlohmann::json{{"path", path.string()}}.dump());
  }
  std::optional<Answer> import_from(const fs::path& path) {
    return call("import_naming", nlohmann::json{{"path", path.string()}}.dump());
  }
  std::string rules_json(const store::NamingRules& rules) {
    return store::dump_compact(store::naming_rules_to_json(rules));
  }
};

TEST_F(NamingFileTest, ExportImportExportGivesTheSameBytes) {
  store::Settings stored;
  stored.naming = store::builtin_profiles().at(3).rules;
  // A backslash, quotes and a letter outside ASCII: the first two have to be escaped in JSON, the
  // letter is written as it is.
  stored.naming.by_type.at(0).folder = "Cars\\{year}";
  stored.naming.custom_types = {{"Fläche \"A\"", {"phrase one", "zwei"}}};
  save(stored);
  const fs::path file = docs_ / "tarnel-naming.json";
  // If the export wrote over this text without replacing it whole, the tail of the old file would
  // stay behind the new JSON.
  write_file(file, "an older file, longer than the new one will be ....................................");
  ASSERT_EQ(export_to(file), ok("null"));
  const std::string first = read_file(file);
  // rfind() with position 0 matches at the start alone, so this fixes the first bytes: two spaces
  // of indent and "format" before "rules".
  EXPECT_EQ(first.rfind("{\n  \"format\": \"tarnel-naming\",\n  \"rules\": {\n    \"byType\": [\n      {\n"
                        "        \"documentType\": ",
                        0),
            0u)
      << first;
  EXPECT_NE(first.find("\"customTypes\": [\n      {\n        \"name\": \"Fläche \\\"A\\\"\",\n"),
            std::string::npos);
  EXPECT_NE(first.find("\"profile\": \"dealership\"\n  },\n  \"version\": 1\n}"), std::string::npos);
  EXPECT_NE(first.back(), '\n');

  // Back to the defaults, so the import below has to bring in the rules itself rather than find
  // them already stored.
  save(store::Settings{});
  host_.log.clear();
  EXPECT_EQ(import_from(file), ok(rules_json(stored.naming)));
  EXPECT_EQ(stored_settings().naming, stored.naming);
  EXPECT_TRUE(logged("event activity-changed"));
  EXPECT_FALSE(logged("engine change"));

  fs::remove(file);
  ASSERT_EQ(export_to(file), ok("null"));
  EXPECT_EQ(read_file(file), first);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(docs_.path()), fs::directory_iterator()), 1);
}

TEST_F(NamingFileTest, AFailedExportLeavesNoTemporary) {
  fs::create_directories(docs_ / "a folder");
  auto answer = export_to(docs_ / "a folder");
  ASSERT_TRUE(answer && !answer->ok);
  EXPECT_EQ(answer->json, error("Is a directory (os error 21)").json);
  EXPECT_EQ(export_to(docs_ / "missing" / "x.json"), error("No such file or directory (os error 2)"));
  // The one entry is the folder made above; a temporary left beside it after the failed export
  // would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(docs_.path()), fs::directory_iterator()), 1);
}

TEST_F(NamingFileTest, ImportChecksInOrder) {
  const store::NamingRules general = store::general_naming_rules();
  store::NamingRules short_rule = general;
  // The file for this case gives no folder and no finance version; they are expected as an empty
  // text and 0.
  short_rule.by_type = {{"Invoice", "{vendor}_{date}", ""}};
  short_rule.finance_version = 0;
  // 200 nested arrays are well-formed JSON, but the import refuses such depth with the same answer
  // as text that isn't JSON.
  std::string deep =
      R"({"format":"tarnel-naming","rules":{"x":)" + std::string(200, '[') + std::string(200, ']') + "}}";
  // The refusal has three forms: none means imported, a text must match exactly, and an empty text
  // means refused with whatever words, as for the bad template.
  struct Case {
    std::string name;
    std::string content;
    std::optional<std::string> refusal;  // none: imported
    store::NamingRules imported;
  };
  const Case cases[] = {
      {"empty", "", "That file isn't a tarnel naming configuration.", {}},
      {"not json", "{format: tarnel-naming}", "That file isn't a tarnel naming configuration.", {}},
      {"array", "[]", "That file isn't a tarnel naming configuration.", {}},
      {"no format", R"({"rules":{}})", "That file isn't a tarnel naming configuration.", {}},
      {"format case",
       R"({"format":"Tarnel-naming","rules":{}})",
       "That file isn't a tarnel naming configuration.",
       {}},
      {"format blank",
       R"({"format":"tarnel-naming ","rules":{}})",
       "That file isn't a tarnel naming configuration.",
       {}},
      {"format number", R"({"format":1,"rules":{}})", "That file isn't a tarnel naming configuration.", {}},
      {"too deep", deep, "That file isn't a tarnel naming configuration.", {}},
      {"no rules", R"({"format":"tarnel-naming","version":1})", "The naming configuration is damaged.", {}},
      {"rules string",
       R"({"format":"tarnel-naming","rules":"x"})",
       "The naming configuration is damaged.",
       {}},
      {"bad template", R"({"format":"tarnel-naming","rules":{"defaultTemplate":"{nope}"}})", "", {}},
      // A rule carrying a direction control is refused whole, with the reason.
      {"direction control",
       "{\"format\":\"tarnel-naming\",\"rules\":{\"byType\":[{\"documentType\":\"Invoice\","
       "\"template\":\"{vendor}_\u202E{date}\"}]}}",
       "Pattern for \u201cInvoice\u201d: invisible text-direction characters are not allowed",
       {}},
      {"empty rules, version 2", R"({"format":"tarnel-naming","rules":{},"version":2})", std::nullopt,
       [&] {
         // Empty rules bring the general ones, apart from finance_version, which is 0 because the
         // file doesn't give it. The file's version 2 doesn't stop the import.
         store::NamingRules r = general;
         r.finance_version = 0;
         return r;
       }()},
      {"rule without folder",
       R"({"format":"tarnel-naming","rules":{"byType":[{"documentType":"Invoice","template":"{vendor}_{date}"}]}})",
       std::nullopt, short_rule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = docs_ / "import.json";
    write_file(file, c.content);
    save(store::Settings{});
    host_.log.clear();
    auto answer = import_from(file);
    ASSERT_TRUE(answer);
    if (!c.refusal) {
      EXPECT_EQ(answer, ok(rules_json(c.imported)));
      // Read straight from the table: a load would add the finance rules.
      EXPECT_EQ(nlohmann::json::parse(*text("SELECT value FROM settings"))["naming"],
                nlohmann::json::parse(rules_json(c.imported)));
      EXPECT_TRUE(logged("event activity-changed"));
      continue;
    }
    EXPECT_FALSE(answer->ok);
    if (!c.refusal->empty()) {
      EXPECT_EQ(answer, error(*c.refusal));
    }
    EXPECT_EQ(stored_settings(), store::Settings{});
    EXPECT_FALSE(logged("event activity-changed"));
    fs::remove(file);
  }
}

TEST_F(NamingFileTest, FilesThatMustNotBeRead) {
  const std::string valid = R"({"format":"tarnel-naming","rules":{"profile":"mine"}})";
  const fs::path file = docs_ / "big.json";
  // Trailing spaces are valid JSON, so the size alone decides: exactly 1,048,576 bytes is
  // accepted, and one byte more is refused below.
  write_file(file, valid + std::string(kMaxNamingFileBytes - valid.size(), ' '));
  ASSERT_EQ(fs::file_size(file), 1'048'576u);
  auto answer = import_from(file);
  ASSERT_TRUE(answer && answer->ok) << *answer;
  EXPECT_EQ(stored_settings().naming.profile, "mine");

  write_file(file, valid + std::string(kMaxNamingFileBytes + 1 - valid.size(), ' '));
  EXPECT_EQ(import_from(file), error("That file is too large to be a naming configuration."));

  const fs::path fifo = docs_ / "fifo.json";
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test. The
  // import has to turn it down without waiting; error 22 is EINVAL.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(import_from(fifo), error("Invalid argument (os error 22)"));
  EXPECT_EQ(import_from(docs_ / "missing.json"), error("No such file or directory (os error 2)"));
}

// The file picked in the dialog may be a link (into a synced folder, say):
// it is followed, and the checks apply to the file it names.
TEST_F(NamingFileTest, AFileChosenThroughALinkIsReadFromTheFileItNames) {
  const std::string valid = R"({"format":"tarnel-naming","rules":{"profile":"linked"}})";
  write_file(docs_ / "real" / "naming.json", valid);
  // Too large by the length of the valid JSON, while the link to it is tiny: a check of the link's
  // own size would let it through.
  write_file(docs_ / "real" / "big.json", valid + std::string(kMaxNamingFileBytes, ' '));
  ASSERT_EQ(::mkfifo((docs_ / "real" / "fifo.json").c_str(), 0600), 0);
  fs::create_directory(docs_ / "links");
  fs::create_symlink(docs_ / "real" / "naming.json", docs_ / "links" / "absolute.json");
  // A relative target counts from the folder of the link, here links, not from the working
  // directory. chained.json adds a second link on top of this one.
  fs::create_symlink("../real/naming.json", docs_ / "links" / "relative.json");
  fs::create_symlink("relative.json", docs_ / "links" / "chained.json");
  fs::create_symlink(docs_ / "real" / "big.json", docs_ / "links" / "big.json");
  fs::create_symlink(docs_ / "real" / "fifo.json", docs_ / "links" / "fifo.json");
  fs::create_symlink(docs_ / "real", docs_ / "links" / "folder");
  fs::create_symlink(docs_ / "real" / "gone.json", docs_ / "links" / "dangling.json");
  const struct {
    const char* link;
    std::optional<std::string> refusal;  // none: imported
  } cases[] = {
      {"absolute.json", std::nullopt},
      {"relative.json", std::nullopt},
      {"chained.json", std::nullopt},
      {"big.json", "That file is too large to be a naming configuration."},
      {"fifo.json", "Invalid argument (os error 22)"},
      {"folder", "Invalid argument (os error 22)"},
      {"dangling.json", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    save(store::Settings{});
    auto answer = import_from(docs_ / "links" / c.link);
    if (!c.refusal) {
      ASSERT_TRUE(answer && answer->ok) << *answer;
      EXPECT_EQ(stored_settings().naming.profile, "linked");
    } else {
      EXPECT_EQ(answer, error(*c.refusal));
      EXPECT_EQ(stored_settings(), store::Settings{});
    }
  }
  EXPECT_EQ(read_file(docs_ / "real" / "naming.json"), valid);
}

TEST_F(NamingFileTest, AChangeSavedByAnotherConnectionDuringTheImportIsKept) {
  const fs::path file = docs_ / "import.json";
  write_file(file, R"({"format":"tarnel-naming","rules":{"profile":"imported"}})");
  // A second connection to the same database file, so the two writers meet at SQLite's lock and
  // not at a lock inside one store object.
  auto other = store::open_store(db_dir_.path() / "tarnel.db");
  ASSERT_TRUE(other.ok());
  {
    // The other writer (the connector, say) is inside its own change when
    // the import starts and commits while the import waits for it.
    auto lock = (*other)->lock();
    // BEGIN IMMEDIATE takes the write lock at once. The transaction belongs to the connection, so
    // it stays open after the block gives back the C++ lock, until the COMMIT below.
    ASSERT_TRUE(lock->exec("BEGIN IMMEDIATE").ok());
    store::Settings theirs;
    theirs.trusted_senders = {{"Acme", "Invoice"}};
    std::string text;
    ASSERT_TRUE(store::serialize_settings(theirs, text).ok());
    auto stmt = lock->prepare("INSERT INTO settings (key, value) VALUES ('app', ?1)");
    ASSERT_TRUE(stmt.ok() && stmt->bind_all(text).ok() && stmt->run().ok());
  }
  std::optional<Answer> answer;
  std::thread importer([&] { answer = import_from(file); });
  // Gives the importer time to reach the held database. If it is slower than that, it simply
  // starts after the commit and the checks still hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    auto lock = (*other)->lock();
    ASSERT_TRUE(lock->exec("COMMIT").ok());
  }
  importer.join();
  ASSERT_TRUE(answer && answer->ok) << *answer;
  const store::Settings after = stored_settings();
  EXPECT_EQ(after.naming.profile, "imported");
  // Both changes survive just when the import reads the settings after the other writer's commit.
  // Settings read earlier would have no trusted sender, and saving them would wipe out Acme.
  EXPECT_EQ(after.trusted_senders, (std::vector<store::TrustedSender>{{"Acme", "Invoice"}}));
}

}  // namespace
}  // namespace tarnel::commands::testing
