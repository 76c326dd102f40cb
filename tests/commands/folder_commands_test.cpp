// The watched-folder commands on a real tree with links: every refusal of
// add_folder in its order and with the path it names, the rows and the
// watcher after each change, and folders that vanish.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "commands/folder_commands.h"
#include "naming/destinations.h"
#include "state_fixture.h"

namespace tarnel::commands::testing {
namespace {

using test::write_file;

// Adds folders through the add_folder command and reads the result back from the database, so that
// a test can compare the answer, the stored rows and the watcher. The paths come from docs_, a
// real directory tree in which the tests make links and remove folders.
class FolderTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    store::Settings running;
    // Monitoring has to be on, or the tests could not see the number of watched folders follow
    // each change.
    running.monitoring_paused = false;
    save(running);
  }
  std::optional<Answer> add(const std::string& path) {
    return call("add_folder", nlohmann::json{{"path", path}}.dump());
  }
  // The id of a folder that add_folder accepted.
  int64_t added(const fs::path& path) {
    // A refused folder fails the test here and gives 0, so the caller goes on with an id that
    // stands for no folder.
    auto answer = add(path.string());
    EXPECT_TRUE(answer && answer->ok) << *answer;
    return answer && answer->ok ? nlohmann::json::parse(answer->json)["id"].get<int64_t>() : 0;
  }
  std::string rows() {
    // Gives, for example, "/a:1 /b:0". group_concat over no rows is NULL, which becomes the empty
    // string.
    return text("SELECT group_concat(path || ':' || enabled, ' ') FROM watched_folders").value_or("");
  }
};

TEST_F(FolderTest, AddFolderStoresTheRealPathAndWatchesIt) {
  fs::create_directories(docs_ / "Inbox");
  fs::create_symlink(docs_ / "Inbox", docs_ / "to-inbox");
  // The path goes through a link and ends in a slash; neither may appear in the stored row.
  auto answer = add((docs_ / "to-inbox").string() + "/");
  ASSERT_TRUE(answer && answer->ok) << *answer;
  auto folder = nlohmann::json::parse(answer->json);
  const std::string real = (docs_ / "Inbox").string();
  // The text is compared whole, so the order of the keys counts and ordered_json is needed to keep
  // it. The time is taken from the answer itself, because it differs on each run.
  EXPECT_EQ(
      answer->json,
      nlohmann::ordered_json(
          {{"id", 1}, {"path", real}, {"enabled", true}, {"available", true}, {"addedAt", folder["addedAt"]}})
          .dump());
  // Twenty characters is the length of a UTC time to the second, such as 2026-01-02T03:04:05Z.
  EXPECT_EQ(folder["addedAt"].get<std::string>().size(), 20u);
  EXPECT_EQ(rows(), real + ":1");
  EXPECT_EQ(watched_now(), 1u);
  EXPECT_TRUE(logged("engine change"));
}

TEST_F(FolderTest, AddFolderRefusals) {
  fs::create_directories(docs_ / "Watched" / "Inner");
  fs::create_directories(docs_ / "Outer" / "Off");
  fs::create_directories(docs_ / "Far" / "Gone");
  fs::create_directories(docs_ / "Other");
  write_file(docs_ / "file.txt", "x");
  fs::create_symlink(docs_ / "Watched", docs_ / "link");
  const int64_t watched = added(docs_ / "Watched");
  const int64_t off = added(docs_ / "Outer" / "Off");
  // A disabled folder still blocks the folders around it, as the case of Outer shows.
  ASSERT_TRUE(call("set_folder_enabled", R"({"id":)" + std::to_string(off) + R"(,"enabled":false})")->ok);
  added(docs_ / "Far" / "Gone");
  // A folder that has vanished from the disk keeps its row and still blocks its parent, Far.
  fs::remove(docs_ / "Far" / "Gone");
  ASSERT_NE(watched, 0);

  const std::string d = docs_.path().string();
  const std::string upper = d + "/WATCHED";
  fs::create_directories(upper);  // another real folder, differing only in case
  struct Case {
    std::string path;
    std::string refusal;
  };
  // The cases also fix which path a refusal names. A missing folder is named as it was sent, while
  // /tmp/../usr/. is named by its resolved form, /usr. The documents folder contains three watched
  // folders, and the refusal names Watched, the one added first.
  const Case cases[] = {
      {"", "folder does not exist or cannot be accessed: "},
      {d + "/missing", "folder does not exist or cannot be accessed: " + d + "/missing"},
      {"Watched", "folder does not exist or cannot be accessed: Watched"},
      {d + "/file.txt", "not a folder: " + d + "/file.txt"},
      {"/", "watching an entire drive is not allowed: /"},
      {"/usr/share", "system folders cannot be watched: /usr/share"},
      {"/tmp/../usr/.", "system folders cannot be watched: /usr"},
      {d + "/Watched", "this folder is already being watched"},
      {d + "/Watched/", "this folder is already being watched"},
      {d + "/link", "this folder is already being watched"},
      {upper, "this folder is already being watched"},
      {d + "/Watched/Inner",
       "overlaps the watched folder " + d + "/Watched; watched folders cannot be nested"},
      {d + "/Outer", "overlaps the watched folder " + d + "/Outer/Off; watched folders cannot be nested"},
      {d + "/Far", "overlaps the watched folder " + d + "/Far/Gone; watched folders cannot be nested"},
      {d, "overlaps the watched folder " + d + "/Watched; watched folders cannot be nested"},
  };
  const std::string before = rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(add(c.path), error(c.refusal));
  }
  // None of the refusals may have added or changed a row.
  EXPECT_EQ(rows(), before);
  // A sibling of the watched folders overlaps none of them, so it is accepted even after all the
  // refusals.
  EXPECT_TRUE(add(d + "/Other")->ok);
}

TEST_F(FolderTest, ListShowsVanishedFoldersUnavailable) {
  EXPECT_EQ(call("list_folders"), ok("[]"));
  fs::create_directories(docs_ / "A");
  fs::create_directories(docs_ / "B");
  added(docs_ / "A");
  added(docs_ / "B");
  fs::remove(docs_ / "B");
  auto list = nlohmann::json::parse(call("list_folders")->json);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["available"], true);
  EXPECT_EQ(list[1]["available"], false);
  EXPECT_EQ(list[1]["path"], (docs_ / "B").string());
  // Only the answer says that B is gone; its row stays, still enabled.
  EXPECT_EQ(rows(), (docs_ / "A").string() + ":1 " + (docs_ / "B").string() + ":1");
}

TEST_F(FolderTest, EnableAndRemove) {
  fs::create_directories(docs_ / "A");
  const int64_t id = added(docs_ / "A");
  const std::string ids = std::to_string(id);
  seed_job("renamed", docs_ / "A" / "x.pdf", nullptr);
  // Ties the job to the folder, so that the end of the test can show what removing the folder does
  // to it.
  exec("UPDATE jobs SET folder_id = " + ids);

  // Disabling twice in a row checks that setting the value a folder already has succeeds and
  // notifies the engine again.
  for (bool enabled : {false, false, true}) {
    // Cleared in each round, so that an engine change from an earlier round cannot satisfy the
    // check below.
    host_.log.clear();
    auto answer =
        call("set_folder_enabled", R"({"id":)" + ids + R"(,"enabled":)" + (enabled ? "true" : "false") + "}");
    ASSERT_TRUE(answer && answer->ok) << *answer;
    EXPECT_EQ(nlohmann::json::parse(answer->json)["enabled"], enabled);
    EXPECT_EQ(watched_now(), enabled ? 1u : 0u);
    EXPECT_TRUE(logged("engine change"));
  }

  host_.log.clear();
  EXPECT_EQ(call("remove_folder", R"({"id":42})"), error("watched folder 42"));
  EXPECT_EQ(call("set_folder_enabled", R"({"id":42,"enabled":true})"), error("watched folder 42"));
  // An unknown id is refused without any notice to the engine.
  EXPECT_FALSE(logged("engine change"));

  EXPECT_EQ(call("remove_folder", R"({"id":)" + ids + "}"), ok("null"));
  EXPECT_EQ(rows(), "");
  EXPECT_EQ(watched_now(), 0u);
  // The job outlives its folder and only loses the reference to it.
  EXPECT_EQ(text("SELECT COUNT(*) FROM jobs WHERE folder_id IS NULL"), "1");
}

TEST_F(FolderTest, APathThatIsNotUtf8IsNeverStored) {
  // The page sends UTF-8; a link can still lead to a name that is not.
  fs::create_directories(docs_ / "caf\xe9");
  // The link has a plain ASCII name because the request is built as JSON, and dump() throws on
  // text that is not UTF-8. The bad byte only turns up when the link is resolved.
  fs::create_symlink(docs_ / "caf\xe9", docs_ / "cafe");
  auto answer = add((docs_ / "cafe").string());
  ASSERT_TRUE(answer && !answer->ok);
  EXPECT_EQ(rows(), "");
}

// A folder of the test's own under `base`, with the levels of `base` that
// were missing; everything made goes at the end. Empty when it cannot be
// made (only root may write under /run and /var).
class FolderUnder {
 public:
  explicit FolderUnder(const fs::path& base) {
    std::error_code ec;
    // Climbs from base to the first level that exists, leaving top_ at the highest missing one.
    // With /var present but /var/mnt missing, top_ becomes /var/mnt; with base present it stays
    // empty.
    for (fs::path level = base; !fs::exists(level, ec); level = level.parent_path()) top_ = level;
    fs::create_directories(base, ec);
    std::string templ = (base / "tarnel-test-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so templ holds the real path
    // afterwards.
    if (!ec && ::mkdtemp(templ.data())) path_ = templ;
    // When base already existed, only the test's own folder may be removed, never base itself.
    if (top_.empty()) top_ = path_;
  }
  ~FolderUnder() {
    std::error_code ec;
    if (!top_.empty()) fs::remove_all(top_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  fs::path top_;
};

TEST_F(FolderTest, UsersPlacesBelowRunAndVarAreNoSystemFolders) {
  // As written: a destination folder need not exist.
  const std::pair<const char*, bool> written[] = {
      {"/run/media/ann/USB/Scans", true},
      {"/run/media/ann/USB", true},
      {"/run/media/ann", false},
      {"/run/media", false},
      {"/run/user/1000/x", false},
      {"/var/home/ann/Documents", true},
      {"/var/home", true},
      {"/var/mnt/nas", true},
      {"/var/lib/x", false},
      {"/var/homework/x", false},
      {"/var/mnt/../lib/x", false},
      {"/run/media/ann/../../user/1/x", false},
  };
  for (const auto& [path, allowed] : written) {
    EXPECT_EQ(naming::check_folder_location(path).ok(), allowed) << path;
  }

  // Reached through a link from the documents folder, so that only the real
  // path can tell: both checks resolve it.
  struct Real {
    fs::path base;
    const char* below;  // made inside the test's folder
    bool allowed;
  };
  const Real real[] = {
      {"/run/media", "USB", true},  // the test's folder stands for the user's
      {"/run/user", "", false},    {"/var/home", "ann", true},
      {"/var/lib", "", false},     {"/var/mnt", "nas", true},
  };
  int n = 0;
  for (const Real& r : real) {
    // Lives for one round, so its folders are removed before the next base is tried.
    FolderUnder made(r.base);
    // GTEST_SKIP leaves the whole test, so the remaining bases are not tried either.
    if (made.path().empty()) GTEST_SKIP() << "cannot make a folder under " << r.base << " (needs root)";
    const fs::path folder = made.path() / r.below;
    fs::create_directories(folder);
    // The links stay in docs_ between rounds, so each needs its own number.
    const fs::path link = docs_ / ("link" + std::to_string(++n));
    fs::create_directory_symlink(folder, link);
    SCOPED_TRACE(folder.string());

    // Scans does not exist, so the check has to resolve the link in the part of the path that
    // does.
    EXPECT_EQ(naming::check_folder_location(link / "Scans").ok(), r.allowed);
    const fs::path canonical = fs::canonical(folder);
    if (r.allowed) {
      const int64_t id = added(link);
      EXPECT_EQ(text("SELECT path FROM watched_folders WHERE id = " + std::to_string(id)),
                canonical.string());
      // Removed while the folder still exists, so that the table is empty again at the end.
      ASSERT_TRUE(call("remove_folder", R"({"id":)" + std::to_string(id) + "}")->ok);
    } else {
      EXPECT_EQ(add(link.string()), error("system folders cannot be watched: " + canonical.string()));
    }
  }
  EXPECT_EQ(rows(), "");
}

}  // namespace
}  // namespace tarnel::commands::testing
