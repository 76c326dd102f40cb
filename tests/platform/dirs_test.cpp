#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/dirs.h"
#include "platform/file_read.h"
#include "temp_dir.h"

namespace tarnel::platform {
namespace {

// Sets or clears environment variables for one test and puts them back.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Dirs, XdgFoldersWithHomeFallbacks) {
  ScopedEnv env;
  env.set("HOME", "/home/ann");
  env.set("XDG_DATA_HOME", nullptr);
  env.set("XDG_STATE_HOME", nullptr);
  env.set("TARNEL_DATA_DIR", nullptr);
  EXPECT_EQ(*data_dir(), "/home/ann/.local/share/app.tarnel.desktop");
  EXPECT_EQ(*log_dir(), "/home/ann/.local/state/app.tarnel.desktop/logs");
  EXPECT_EQ(*connector_data_dir(), *data_dir());

  env.set("XDG_DATA_HOME", "/data");
  env.set("XDG_STATE_HOME", "relative/ignored");
  EXPECT_EQ(*data_dir(), "/data/app.tarnel.desktop");
  EXPECT_EQ(*log_dir(), "/home/ann/.local/state/app.tarnel.desktop/logs");
}

TEST(Dirs, ConnectorFolderFromTheEnvironment) {
  ScopedEnv env;
  env.set("HOME", "/home/ann");
  env.set("TARNEL_DATA_DIR", "/srv/docs");
  EXPECT_EQ(*connector_data_dir(), "/srv/docs");
  // Set but empty still counts: the working folder.
  env.set("TARNEL_DATA_DIR", "");
  EXPECT_EQ(*connector_data_dir(), "");
}

TEST(Dirs, NoHomeIsAClearError) {
  ScopedEnv env;
  env.set("HOME", nullptr);
  env.set("XDG_DATA_HOME", nullptr);
  auto r = data_dir();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().display().find("home folder"), std::string::npos);
}

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
}

TEST(PrepareDataDir, TheDataFolderIsTheOwnersAloneBeforeAnythingIsMadeInIt) {
  // What a start finds, and the rights of the folder once it is ready. The
  // default folder is data/app.tarnel.desktop; "named" is TARNEL_DATA_DIR.
  struct Case {
    const char* what;
    DataFolderOf program;
    bool named;                                      // TARNEL_DATA_DIR set to "named"
    std::function<void(const fs::path& root)> make;  // what an earlier start left
    const char* folder;
    unsigned want;
  };
  const auto folder_with_db = [](const char* name, unsigned mode) {
    return [=](const fs::path& root) {
      fs::create_directories(root / name);
      test::write_file(root / name / "tarnel.db", "");
      ::chmod((root / name).c_str(), mode);
    };
  };
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"first start", DataFolderOf::Desktop, false, nothing, "data/app.tarnel.desktop", 0700},
      {"first connector start", DataFolderOf::Connector, false, nothing, "data/app.tarnel.desktop", 0700},
      {"an earlier build's folder", DataFolderOf::Desktop, false,
       folder_with_db("data/app.tarnel.desktop", 0755), "data/app.tarnel.desktop", 0700},
      {"the connector on it", DataFolderOf::Connector, false, folder_with_db("data/app.tarnel.desktop", 0750),
       "data/app.tarnel.desktop", 0700},
      {"group may only pass", DataFolderOf::Desktop, false, folder_with_db("data/app.tarnel.desktop", 0711),
       "data/app.tarnel.desktop", 0700},
      {"an empty folder, no database yet", DataFolderOf::Desktop, false,
       [](const fs::path& root) {
         fs::create_directories(root / "data/app.tarnel.desktop");
         ::chmod((root / "data/app.tarnel.desktop").c_str(), 0755);
       },
       "data/app.tarnel.desktop", 0700},
      {"the connector on an empty folder", DataFolderOf::Connector, false,
       [](const fs::path& root) {
         fs::create_directories(root / "data/app.tarnel.desktop");
         ::chmod((root / "data/app.tarnel.desktop").c_str(), 0755);
       },
       "data/app.tarnel.desktop", 0700},
      {"only the user's other files in it", DataFolderOf::Desktop, false,
       [](const fs::path& root) {
         fs::create_directories(root / "data/app.tarnel.desktop/webkit");
         test::write_file(root / "data/app.tarnel.desktop/notes.txt", "");
         ::chmod((root / "data/app.tarnel.desktop").c_str(), 0755);
       },
       "data/app.tarnel.desktop", 0700},
      {"a link the user made", DataFolderOf::Desktop, false,
       [&](const fs::path& root) {
         folder_with_db("elsewhere", 0755)(root);
         fs::create_directories(root / "data");
         fs::create_directory_symlink(root / "elsewhere", root / "data/app.tarnel.desktop");
       },
       "elsewhere", 0755},
      {"a named folder keeps its rights", DataFolderOf::Connector, true, folder_with_db("named", 0755),
       "named", 0755},
      {"a named folder is made private", DataFolderOf::Connector, true, nothing, "named", 0700},
      {"the desktop ignores the name", DataFolderOf::Desktop, true,
       folder_with_db("data/app.tarnel.desktop", 0755), "data/app.tarnel.desktop", 0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir root;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", (root / "data").c_str());
    env.set("TARNEL_DATA_DIR", c.named ? (root / "named").c_str() : nullptr);
    c.make(root.path());
    const mode_t old_mask = ::umask(022);
    auto ready = prepare_data_dir(c.program);
    ::umask(old_mask);
    ASSERT_TRUE(ready.ok()) << ready.error().display();
    EXPECT_EQ(*ready, c.named && c.program == DataFolderOf::Connector ? root / "named"
                                                                      : root / "data/app.tarnel.desktop");
    EXPECT_EQ(mode_of(root / c.folder), c.want);
  }
}

// A data folder another account controls is refused, named or not: the
// folder itself another user's, or the user's own but open to all with
// another user's database in it. The user's own folder that others can
// only read is fine; a database of another user in it is the store's to
// refuse (see open_database_test).
TEST(PrepareDataDir, AFolderAnotherAccountControlsIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder or a file to another user";
  struct Case {
    const char* what;
    bool named;           // TARNEL_DATA_DIR names the folder, for the connector
    unsigned mode;        // the folder's
    bool folder_foreign;  // the folder another user's, else the database in it
    const char* refusal;  // the error's start, or "" when the folder is used
    gid_t group = 0;      // the folder's group: root's own by default, else nogroup (nobody's)
  };
  const Case cases[] = {
      {"the default folder another user's", false, 0777, true, "the data folder belongs to another user: "},
      {"the default folder another user's, closed", false, 0755, true,
       "the data folder belongs to another user: "},
      {"another user's database in the user's open folder", false, 0777, false,
       "the data folder is open to others: "},
      {"a named folder another user's", true, 0755, true, "the data folder belongs to another user: "},
      {"a named folder open to a shared group", true, 0775, false,
       "the data folder is open to others: ", 65534},
      // A umask of 002 with a group of the user's alone, as many systems
      // give every account: nobody else can write there.
      {"a named folder open to the user's own group", true, 0775, false, ""},
      {"another user's database in the user's readable folder", false, 0755, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir root;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", (root / "data").c_str());
    env.set("TARNEL_DATA_DIR", c.named ? (root / "named").c_str() : nullptr);
    const fs::path folder = c.named ? root / "named" : root / "data/app.tarnel.desktop";
    fs::create_directories(folder);
    test::write_file(folder / "tarnel.db", "");
    ASSERT_EQ(::chmod((folder / "tarnel.db").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    const fs::path given = c.folder_foreign ? folder : folder / "tarnel.db";
    ASSERT_EQ(::chown(given.c_str(), 65534, 65534), 0);
    if (!c.folder_foreign) ASSERT_EQ(::chown(folder.c_str(), 0, c.group), 0);
    auto ready = prepare_data_dir(c.named ? DataFolderOf::Connector : DataFolderOf::Desktop);
    if (*c.refusal == '\0') {
      EXPECT_TRUE(ready.ok()) << ready.error().display();
    } else {
      ASSERT_FALSE(ready.ok());
      const std::string said = ready.error().display();
      if (std::string_view(c.refusal).find("open to others") != std::string_view::npos) {
        // The sentence says how to close it.
        EXPECT_EQ(said,
                  c.refusal + folder.string() + " (close it with: chmod go-w '" + folder.string() + "')");
      } else {
        EXPECT_EQ(said, c.refusal + folder.string());
      }
    }
    EXPECT_EQ(mode_of(folder), c.mode) << "rights of a folder that is not only the user's stay";
  }
}

// The state, log and cache folders are held to the data folder's rule: in a
// ~/.local/state or ~/.cache open to all, another account may make the
// program's folder first, and then gets nothing of the user's: no log, no
// cache, and no file of its own read into a report.
TEST(PrepareOwnFolder, AFolderOrFileAnotherAccountMadeGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder or a file to another user";
  test::TempDir home;
  ScopedEnv env;
  env.set("XDG_STATE_HOME", (home / "state").c_str());
  fs::create_directories(home / "state");
  ASSERT_EQ(::chmod((home / "state").c_str(), 01777), 0);
  const struct {
    const char* what;
    const char* planted;  // made by another account, 0777
    const char* refusal;
  } cases[] = {
      {"the state folder", "state/app.tarnel.desktop", "the state folder belongs to another user: "},
      {"the log folder", "state/app.tarnel.desktop/logs", "the log folder belongs to another user: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home / "state/app.tarnel.desktop");
    fs::create_directories(home / c.planted);
    ASSERT_EQ(::chmod((home / c.planted).c_str(), 0777), 0);
    ASSERT_EQ(::chown((home / c.planted).c_str(), 65534, 65534), 0);
    auto logs = prepare_log_dir();
    ASSERT_FALSE(logs.ok());
    EXPECT_EQ(logs.error().display(), c.refusal + (home / c.planted).string());
  }
  // A file another account put where the log is read from.
  fs::remove_all(home / "state/app.tarnel.desktop");
  auto logs = prepare_log_dir();
  ASSERT_TRUE(logs.ok()) << logs.error().display();
  test::write_file(*logs / "tarnel.log", "planted\n");
  ASSERT_EQ(::chown((*logs / "tarnel.log").c_str(), 65534, 65534), 0);
  auto tail = read_file_tail(*logs / "tarnel.log", 100);
  ASSERT_FALSE(tail.ok());
  EXPECT_EQ(tail.error().display(), (*logs / "tarnel.log").string() + " belongs to another user");
  ASSERT_EQ(::chown((*logs / "tarnel.log").c_str(), 0, 0), 0);
  EXPECT_TRUE(read_file_tail(*logs / "tarnel.log", 100).ok());
}

// A start under a umask of 000: the data, state and log folders and the
// XDG parents that were missing are made the owner's alone, and so is the
// program's own state folder that an earlier start left open; a shared
// parent that was there keeps its rights.
TEST(PrepareDataDir, FoldersAreTheOwnersAloneWhateverTheUmask) {
  test::TempDir home;
  ScopedEnv env;
  env.set("HOME", home.path().c_str());
  env.set("XDG_DATA_HOME", nullptr);
  env.set("XDG_STATE_HOME", nullptr);
  env.set("TARNEL_DATA_DIR", nullptr);
  fs::create_directories(home / ".local/state/app.tarnel.desktop");
  ASSERT_EQ(::chmod((home / ".local/state/app.tarnel.desktop").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((home / ".local/state").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((home / ".local").c_str(), 0755), 0);
  const mode_t old_mask = ::umask(0);
  auto ready = prepare_data_dir(DataFolderOf::Desktop);
  auto logs = prepare_log_dir();
  ::umask(old_mask);
  ASSERT_TRUE(ready.ok()) << ready.error().display();
  ASSERT_TRUE(logs.ok()) << logs.error().display();
  EXPECT_EQ(mode_of(home / ".local"), 0755u);
  EXPECT_EQ(mode_of(home / ".local/state"), 0755u);
  for (const char* made : {".local/share", ".local/share/app.tarnel.desktop",
                           ".local/state/app.tarnel.desktop", ".local/state/app.tarnel.desktop/logs"}) {
    EXPECT_EQ(mode_of(home / made), 0700u) << made;
  }
}

TEST(MakeFilePrivate, TakesGroupAndOtherRightsAway) {
  test::TempDir dir;
  test::write_file(dir / "open.db", "x");
  ::chmod((dir / "open.db").c_str(), 0664);
  test::write_file(dir / "read-only.db", "x");
  ::chmod((dir / "read-only.db").c_str(), 0444);
  fs::create_symlink(dir / "open.db", dir / "link.db");
  ::mkfifo((dir / "fifo").c_str(), 0644);
  const mode_t old_mask = ::umask(022);
  EXPECT_TRUE(make_file_private(dir / "new.db", true));
  EXPECT_TRUE(make_file_private(dir / "absent-wal", false));
  ::umask(old_mask);
  EXPECT_TRUE(make_file_private(dir / "link.db", false));
  EXPECT_TRUE(make_file_private(dir / "read-only.db", false));
  EXPECT_TRUE(make_file_private(dir / "fifo", false));
  EXPECT_EQ(mode_of(dir / "new.db"), 0600u);
  EXPECT_FALSE(fs::exists(dir / "absent-wal"));
  EXPECT_EQ(mode_of(dir / "open.db"), 0600u) << "through the link";
  EXPECT_EQ(mode_of(dir / "read-only.db"), 0400u);
  EXPECT_EQ(mode_of(dir / "fifo"), 0644u);
  EXPECT_EQ(make_file_private(dir / "missing" / "x.db", true).error().os_code(), ENOENT);
}

TEST(MakeFilePrivate, RefusesAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  test::TempDir dir;
  test::write_file(dir / "planted.db", "x");
  ASSERT_EQ(::chmod((dir / "planted.db").c_str(), 0666), 0);
  ASSERT_EQ(::chown((dir / "planted.db").c_str(), 65534, 65534), 0);
  auto made = make_file_private(dir / "planted.db", false);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().display(), (dir / "planted.db").string() + " belongs to another user");
  EXPECT_EQ(mode_of(dir / "planted.db"), 0666u);
}

}  // namespace
}  // namespace tarnel::platform
