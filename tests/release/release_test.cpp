// scripts/make-release end to end: a release of this build's own programs,
// made with a throwaway key, published on a local HTTPS server and taken by
// the updater into a user-level install, as a copy of the previous version
// would; and the releases the script or the updater must refuse.
//
// The script reads the build's version and update settings from the build
// folder's CMakeCache.txt. The build the tests run from trusts the maker's
// key, so each release here is made from a folder that links this build's
// programs beside a cache naming the test's own key and server.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>

#include <nlohmann/json.hpp>

#include "../app/update/update_fixture.h"
#include "app/update/update_signature.h"
#include "app/update/updater.h"
#include "app/update/updates.h"
#include "common/product.h"
#include "https_server.h"
#include "platform/program_files.h"
#include "temp_dir.h"

#ifndef TARNEL_SOURCE_DIR
#error "TARNEL_SOURCE_DIR is defined by the build (tests/CMakeLists.txt)"
#endif
#ifndef TARNEL_PROGRAMS_DIR
#error "TARNEL_PROGRAMS_DIR is defined by the build (tests/CMakeLists.txt)"
#endif

namespace tarnel::app {
namespace {

using namespace test;
using tarnel::test::HttpsServer;

const std::string kVersion(kProductVersion);
const std::string kNotes = "Faster \"OCR\" of scans.\nFewer questions in review.";

struct Ran {
  int status;
  std::string output;  // standard output and error
};

// `command` in a shell, its output collected.
Ran shell(const std::string& command) {
  Ran ran{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) ran.output.append(buffer, n);
  const int status = ::pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    maker = make_key(dir.path(), "maker");
    other = make_key(dir.path(), "other");
    endpoint = server.url("/updates/latest.json");
    config = {endpoint, maker.pubkey, server.ca_file()};
    // A copy of the previous version, installed as `make install-user` does.
    write_program_files(root / "versions" / "0.1.6", "0.1.6");
    fs::create_directory_symlink("versions/0.1.6", root / "current");
  }

  // A build folder of this build's programs whose configuration trusts
  // `pubkey` and announces releases at this test's endpoint.
  fs::path build_view(const std::string& name, const std::string& pubkey,
                      const std::string& version = kVersion) {
    const fs::path view = dir / name;
    fs::create_directories(view);
    for (const char* program : tarnel::platform::kProgramFiles)
      fs::create_symlink(fs::path(TARNEL_PROGRAMS_DIR) / program, view / program);
    tarnel::test::write_file(view / "CMakeCache.txt",
                             "CMAKE_PROJECT_VERSION:STATIC=" + version + "\nTARNEL_UPDATE_PUBKEY:STRING=" +
                                 pubkey + "\nTARNEL_UPDATE_ENDPOINT:STRING=" + endpoint + "\n");
    return view;
  }

  Ran make_release(const fs::path& build, const MinisignKey& key, const fs::path& out,
                   const std::string& extra = "") {
    return shell(quoted(std::string(TARNEL_SOURCE_DIR) + "/scripts/make-release") + " --build " +
                 quoted(build) + " --version " + quoted(kVersion) + " --secret-key " + quoted(key.secret) +
                 " --out " + quoted(out) + " --notes " + quoted(kNotes) + " " + extra);
  }

  // Serves the files of a release folder under /updates/.
  void publish(const fs::path& out) {
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      server.answer("GET", "/updates/" + name,
                    HttpsServer::Answer(200, tarnel::test::read_file(entry.path())));
    }
  }

  // What the program does with an update a check found: the install of the
  // command "install_update", the restart recorded.
  Result<void> install(const UpdateHandle& found) {
    pending.replace(found);
    return install_update(config, &pending, root, [this](const fs::path& executable) -> Result<void> {
      restarted.push_back(executable);
      return {};
    });
  }

  tarnel::test::TempDir dir;
  HttpsServer server;
  MinisignKey maker;
  MinisignKey other;
  std::string endpoint;
  UpdaterConfig config;
  fs::path root = dir / "lib" / "tarnel";
  PendingUpdate pending;
  std::vector<fs::path> restarted;
};

TEST_F(ReleaseTest, ReleaseIsFoundVerifiedAndInstalledByThePreviousVersion) {
  const fs::path out = dir / "release";
  const Ran made = make_release(build_view("build", maker.pubkey), maker, out);
  ASSERT_EQ(made.status, 0) << made.output;

  const std::string package = "tarnel-" + kVersion + "-" + platform_key() + ".tar.gz";
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(out)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"latest.json", package, package + ".minisig"}));

  const auto description = nlohmann::json::parse(tarnel::test::read_file(out / "latest.json"));
  EXPECT_EQ(description["version"], kVersion);
  EXPECT_EQ(description["notes"], kNotes);
  EXPECT_TRUE(std::regex_match(description["pub_date"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << description["pub_date"];
  // The download address defaults to the endpoint's folder.
  EXPECT_EQ(description["platforms"][platform_key()]["url"], server.url("/updates/" + package));
  EXPECT_EQ(description["platforms"][platform_key()]["signature"],
            base64(tarnel::test::read_file(out / (package + ".minisig"))));
  EXPECT_EQ(description.size(), 4u) << description.dump();

  publish(out);
  // The copy of this very version finds nothing newer; the previous one does.
  auto same = check_release(config, kVersion);
  ASSERT_TRUE(same.ok()) << same.error().display();
  EXPECT_FALSE(same->has_value());
  auto found = check_release(config, "0.1.6");
  ASSERT_TRUE(found.ok()) << found.error().display();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, kVersion);
  EXPECT_EQ((*found)->notes, kNotes);

  auto installed = install(**found);
  ASSERT_TRUE(installed.ok()) << installed.error().display();
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/" + kVersion);
  EXPECT_EQ(restarted, std::vector<fs::path>{root / "current" / "tarnel"});
  EXPECT_TRUE(fs::exists(root / "versions" / "0.1.6" / "tarnel")) << "the version it replaced stays";

  // The installed programs are the build's without their debug information,
  // their symbols kept for the crash report's stack.
  for (const char* program : tarnel::platform::kProgramFiles) {
    const fs::path file = root / "current" / program;
    const Ran sections = shell("readelf -S --wide " + quoted(file));
    ASSERT_EQ(sections.status, 0) << program << ": " << sections.output;
    EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos) << program;
    EXPECT_NE(sections.output.find(".symtab"), std::string::npos) << program;
    EXPECT_LT(fs::file_size(file), fs::file_size(fs::path(TARNEL_PROGRAMS_DIR) / program) / 2 + 65536)
        << program;
  }
  // And they run: the installed front hands "--mcp" to the installed
  // connector, which names the released version.
  const fs::path data = dir / "data";
  fs::create_directories(data);
  const Ran connector = shell(
      "printf '%s\\n' "
      "'{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
      "\"2025-06-18\",\"capabilities\":{},\"clientInfo\":{\"name\":\"t\",\"version\":\"1\"}}}' | "
      "TARNEL_DATA_DIR=" +
      quoted(data) + " XDG_STATE_HOME=" + quoted(dir / "state") + " " + quoted(root / "current" / "tarnel") +
      " --mcp");
  ASSERT_EQ(connector.status, 0) << connector.output;
  const auto answer =
      nlohmann::json::parse(connector.output.substr(0, connector.output.find('\n')), nullptr, false);
  ASSERT_TRUE(answer.is_object()) << connector.output;
  EXPECT_EQ(answer["result"]["serverInfo"]["version"], kVersion) << connector.output;
}

TEST_F(ReleaseTest, ReleaseSignedWithAnotherKeyIsRefusedAndNothingInstalled) {
  // A build that trusts the other key makes a good release for itself...
  const fs::path out = dir / "release";
  const Ran made = make_release(build_view("other-build", other.pubkey), other, out);
  ASSERT_EQ(made.status, 0) << made.output;
  publish(out);
  // ...which a copy trusting the maker's key finds but never installs.
  auto found = check_release(config, "0.1.6");
  ASSERT_TRUE(found.ok()) << found.error().display();
  ASSERT_TRUE(found->has_value());
  const auto before = listing(root);
  auto installed = install(**found);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().display(), kDifferentKeyText);
  EXPECT_TRUE(restarted.empty());
  EXPECT_EQ(listing(root), before);
}

TEST_F(ReleaseTest, MakeReleaseRefusesReleasesNoCopyCouldTake) {
  struct Case {
    const char* what;
    fs::path build;
    const MinisignKey* key;
    std::string extra;
    std::string says;
  };
  const fs::path good = build_view("build", maker.pubkey);
  const Case cases[] = {
      // The installed copy would report the older version and update again.
      {"version not the build's", build_view("old-build", maker.pubkey, "0.1.6"), &maker, "",
       "the programs in " + (dir / "old-build").string() + " are version 0.1.6, not " + kVersion},
      // Copies installed from it could never verify the next release.
      {"build trusts another key", good, &other, "", "verifies updates with another key than"},
      {"plain http download", good, &maker, "--url http://127.0.0.1/updates/",
       "the download address must use https"},
  };
  for (const Case& c : cases) {
    const fs::path out = dir / "refused";
    const Ran made = make_release(c.build, *c.key, out, c.extra);
    EXPECT_NE(made.status, 0) << c.what;
    EXPECT_NE(made.output.find(c.says), std::string::npos) << c.what << ": " << made.output;
    EXPECT_FALSE(fs::exists(out)) << c.what << ": a refused release leaves nothing behind";
    fs::remove_all(out);
  }

  // A folder that already holds a release is left as it is.
  const fs::path out = dir / "release";
  ASSERT_EQ(make_release(good, maker, out).status, 0);
  const auto before = listing(out);
  const Ran again = make_release(good, maker, out);
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.output.find("already holds files"), std::string::npos) << again.output;
  EXPECT_EQ(listing(out), before);
}

}  // namespace
}  // namespace tarnel::app
