// The informational commands: the file-type table, the diagnostics, the OCR
// languages as names, the connector snippet, and the Downloads folder as
// xdg-user-dirs describes it.
#include "commands/diagnostics.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "command_fixture.h"

namespace tarnel::commands::testing {
namespace {

namespace fs = std::filesystem;

// GLib reads XDG_CONFIG_HOME once per process, so the whole program gets its
// own from the start; each test writes the user-dirs.dirs it needs.
class ConfigHome : public ::testing::Environment {
 public:
  // Static, so that tests can read the folder without the environment object; it is empty until
  // SetUp has run.
  static inline fs::path path;
  void SetUp() override {
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not
    // a pointer to a literal.
    char name[] = "/tmp/tarnel-commands-config-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    path = name;
    ::setenv("XDG_CONFIG_HOME", name, 1);
  }
  void TearDown() override {
    // With an error code remove_all reports a failure there instead of throwing, so a leftover
    // folder can't spoil the test run.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};
// Runs while the program's globals are initialised, before any test starts. GoogleTest takes
// ownership of the object and deletes it, so nothing here may.
const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new ConfigHome);

class DiagnosticsTest : public CommandTest {};

TEST_F(DiagnosticsTest, CapabilitiesAreTheTenFileTypesInOrder) {
  auto answer = call("get_capabilities");
  ASSERT_TRUE(answer && answer->ok);
  // ordered_json keeps the keys as they were written. The dumps below therefore check the order of
  // the fields too, which the plain json type would lose by sorting them.
  const auto rows = nlohmann::ordered_json::parse(answer->json);
  ASSERT_EQ(rows.size(), 10u);
  std::vector<std::string> labels;
  for (const auto& row : rows) labels.push_back(row["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"PDF", "Word", "Excel", "PowerPoint", "Text and CSV", "Photos",
                                              "Screenshots and scanned images", "Older Office formats",
                                              "Archives", "Programs and installers"}));
  EXPECT_EQ(rows[1].dump(), R"({"label":"Word","extensions":".docx","supported":true,"note":""})");
  EXPECT_EQ(rows[4]["note"], "");
  EXPECT_EQ(rows[9].dump(),
            R"({"label":"Programs and installers","extensions":".exe .msi","supported":false,)"
            R"("note":"Never opened or parsed; left unchanged."})");
}

TEST_F(DiagnosticsTest, DiagnosticsNameTheFoldersAndThePlatform) {
  test::TempDir state, data;
  {
    // Both values are put back at the end of this block. The folders are declared outside it,
    // because `data` is used again afterwards.
    ScopedEnv s("XDG_STATE_HOME", state.path().c_str()), d("XDG_DATA_HOME", data.path().c_str());
    auto answer = call("get_diagnostics");
    ASSERT_TRUE(answer && answer->ok);
    auto info = nlohmann::ordered_json::parse(answer->json);
    // The reader's layers, in the order the page shows them; whether each
    // holds is this machine's.
    std::vector<std::string> layers;
    for (const auto& layer : info["readerLayers"]) {
      EXPECT_TRUE(layer["holds"].is_boolean());
      layers.push_back(layer["name"]);
    }
    EXPECT_EQ(layers, (std::vector<std::string>{"Own namespaces and file view", "Landlock file rules",
                                                "Landlock signal and socket scopes", "System-call filter"}));
    // Removes the part that depends on the machine, so that the rest can be compared as one exact
    // text.
    info.erase("readerLayers");
    EXPECT_EQ(info.dump(), R"({"version":"0.1.7","logDir":")" + (state / "app.tarnel.desktop/logs").string() +
                               R"(","dataDir":")" + (data / "app.tarnel.desktop").string() +
                               R"(","os":"linux x86_64"})");
  }
  // Without XDG_STATE_HOME or HOME there is nothing to derive the log folder from, and the answer
  // is an empty string rather than an error. XDG_DATA_HOME is still set, so the data folder is
  // known all the same.
  ScopedEnv s("XDG_STATE_HOME", nullptr), d("XDG_DATA_HOME", data.path().c_str()), h("HOME", nullptr);
  auto answer = call("get_diagnostics");
  ASSERT_TRUE(answer && answer->ok);
  const auto info = nlohmann::ordered_json::parse(answer->json);
  EXPECT_EQ(info["logDir"], "");
  EXPECT_EQ(info["dataDir"], (data / "app.tarnel.desktop").string());
}

TEST_F(DiagnosticsTest, OcrLanguagesAreNamedInTheRecognisersOrder) {
  test::TempDir tessdata;
  ScopedEnv prefix("TESSDATA_PREFIX", tessdata.path().c_str());
  // The folder has no models yet, which gives an empty list and not an error.
  EXPECT_EQ(call("get_ocr_languages"), ok("[]"));
  // The files are made in mixed order to show that the answer has an order of its own: English is
  // first although chi_tra sorts before eng. `osd` and `equ` are left out, and `xyz`, which has no
  // known name, appears as its code.
  for (const char* code : {"kor", "osd", "xyz", "eng", "chi_tra", "equ"}) {
    test::write_file(tessdata / (std::string(code) + ".traineddata"), "model");
  }
  EXPECT_EQ(call("get_ocr_languages"), ok(R"J(["English","Chinese (Traditional)","Korean","xyz"])J"));
}

TEST_F(DiagnosticsTest, TheConnectorSnippetEscapesOnlyInsideItself) {
  // A raw string, so the path really holds two quotes, a backslash and a space; the first two need
  // escaping in JSON, the space doesn't.
  const std::string path = R"(/opt/My "apps"\bin/tarnel)";
  const std::string snippet = claude_config_snippet(path);
  EXPECT_EQ(snippet,
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"tarnel\": {\n"
            "      \"args\": [\n"
            "        \"--mcp\"\n"
            "      ],\n"
            "      \"command\": \"/opt/My \\\"apps\\\"\\\\bin/tarnel\"\n"
            "    }\n"
            "  }\n"
            "}");
  // Ten lines with nine newlines between them: the snippet doesn't end in a newline.
  EXPECT_EQ(std::count(snippet.begin(), snippet.end(), '\n'), 9);

  auto answer = call("get_connector_info");
  ASSERT_TRUE(answer && answer->ok) << *answer;
  const auto info = nlohmann::ordered_json::parse(answer->json);
  // The command is the running program itself, which in this test is the test binary.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(info["command"], self);
  EXPECT_EQ(info["args"], nlohmann::ordered_json::array({"--mcp"}));
  // Inside the answer the snippet is a JSON string and so is escaped a second time. Parsing takes
  // that layer off again, and what is left must equal the snippet made directly.
  EXPECT_EQ(info["claudeConfig"], claude_config_snippet(self));
  EXPECT_EQ(info["claudeConfigPath"], (ConfigHome::path / "Claude/claude_desktop_config.json").string());
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"command", "args", "claudeConfig", "claudeConfigPath"}));
}

TEST_F(DiagnosticsTest, TheSuggestedFolderIsDownloadsUnlessUnsetOrTheHomeFolder) {
  // Asks GLib and doesn't read HOME, because it is GLib that expands $HOME in user-dirs.dirs.
  const std::string home = g_get_home_dir();
  struct Case {
    const char* user_dirs;
    std::string expected;
  };
  // GLib's reload keeps a folder the new file leaves out, so the unset case
  // comes first.
  const std::vector<Case> cases = {
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", "null"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n", json::Value(home + "/Incoming").dump()},
      {"XDG_DOWNLOAD_DIR=\"/srv/shared/dl\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", R"("/srv/shared/dl")"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "null"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "null"},
  };
  for (const Case& c : cases) {
    fs::remove(ConfigHome::path / "user-dirs.dirs");
    test::write_file(ConfigHome::path / "user-dirs.dirs", c.user_dirs);
    // GLib keeps the folders it has read, so without this call each case would still see those of
    // an earlier one.
    g_reload_user_special_dirs_cache();
    // "$HOME" gives null with or without a slash at the end, so the whole home folder is never
    // suggested, while a folder outside it, such as /srv/shared/dl, is passed on as written.
    EXPECT_EQ(call("suggested_folder"), ok(c.expected)) << c.user_dirs;
  }
}

}  // namespace
}  // namespace tarnel::commands::testing
