// Recognising the user-level install from the executable's real path, and
// the stable path that entries starting the program use.
#include "platform/user_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "platform/executable_path.h"
#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

TEST(UserInstallTest, RootOnlyInsideTheLayout) {
  tarnel::test::TempDir dir;
  const fs::path root = dir / "lib" / "tarnel";
  tarnel::test::write_file(root / "versions" / "0.1.7" / "tarnel", "");
  tarnel::test::write_file(dir / "build" / "tarnel", "");
  tarnel::test::write_file(dir / "nolink" / "versions" / "0.1.7" / "tarnel", "");
  fs::create_directory(dir / "nolink" / "current");
  fs::create_directory_symlink("versions/0.1.7", root / "current");

  for (const char* program : {"tarnel", "tarnel-desktop", "tarnel-connector"})
    EXPECT_EQ(user_install_root(root / "versions" / "0.1.7" / program), root) << program;
  struct Case {
    const char* what;
    fs::path executable;
  };
  const Case outside[] = {
      {"a build tree", dir / "build" / "tarnel"},
      {"a system package", "/usr/bin/tarnel"},
      {"current is a folder, not a link", dir / "nolink" / "versions" / "0.1.7" / "tarnel"},
      {"another program in a version folder", root / "versions" / "0.1.7" / "tarnel-reader"},
      {"the program directly in versions", root / "versions" / "tarnel"},
  };
  for (const Case& c : outside) EXPECT_FALSE(user_install_root(c.executable).has_value()) << c.what;
}

// `make install-user` lays out what the program then recognises, and lays it
// out again over itself.
TEST(UserInstallTest, InstallUserScriptMakesTheLayout) {
  tarnel::test::TempDir dir;
  for (const char* program : kProgramFiles) {
    tarnel::test::write_file(dir / "build" / program, std::string("#!/bin/sh\necho ") + program + "\n");
    fs::permissions(dir / "build" / program, fs::perms::owner_all);
  }
  const std::string command = "HOME='" + dir.path().string() + "' ../scripts/install-user '" +
                              (dir / "build").string() + "' >/dev/null";
  for (int round = 0; round < 2; ++round) ASSERT_EQ(std::system(command.c_str()), 0) << round;

  const fs::path root = dir / ".local" / "lib" / "tarnel";
  const fs::path installed = root / "versions" / "0.1.7" / "tarnel";
  EXPECT_EQ(user_install_root(installed), root);
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.1.7");
  EXPECT_EQ(fs::read_symlink(dir / ".local" / "bin" / "tarnel"), root / "current" / "tarnel");
  EXPECT_EQ(fs::canonical(dir / ".local" / "bin" / "tarnel"), fs::canonical(installed));
  for (const char* program : kProgramFiles)
    EXPECT_TRUE(fs::is_regular_file(root / "versions" / "0.1.7" / program)) << program;
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "versions"), fs::directory_iterator()), 1);
}

// The stand-in programs of a build folder, and the script's run over a
// temporary home under `umask`; its exit status.
int run_install_user(const fs::path& home, const fs::path& build, const char* umask) {
  fs::create_directories(build);
  for (const char* program : kProgramFiles) {
    tarnel::test::write_file(build / program, std::string("#!/bin/sh\necho ") + program + "\n");
    fs::permissions(build / program, fs::perms::owner_all);
  }
  const std::string command = std::string("umask ") + umask + "; HOME='" + home.string() +
                              "' ../scripts/install-user '" + build.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Under a umask of 000 every folder the script makes is the user's to write
// alone, so no other account can point `current`, a version or the command
// at a program of theirs.
TEST(UserInstallTest, InstallUserMakesEveryFolderTheUsersAloneWhateverTheUmask) {
  tarnel::test::TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directory(home);
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  ASSERT_EQ(run_install_user(home, dir / "build", "000"), 0);
  const fs::path root = home / ".local" / "lib" / "tarnel";
  const std::pair<fs::path, mode_t> made[] = {
      {home / ".local", 0700},
      {home / ".local" / "lib", 0755},
      {root, 0755},
      {root / "versions", 0755},
      {root / "versions" / "0.1.7", 0755},
      {home / ".local" / "bin", 0755},
      {root / "versions" / "0.1.7" / "tarnel", 0755},
  };
  for (const auto& [path, mode] : made) EXPECT_EQ(mode_of(path), mode) << path;
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.1.7");
  EXPECT_EQ(fs::read_symlink(home / ".local" / "bin" / "tarnel"), root / "current" / "tarnel");
}

// A folder the install would go into that another account owns or can write
// in is refused before anything is put there.
TEST(UserInstallTest, InstallUserRefusesAFolderOthersCanChange) {
  struct Case {
    const char* what;
    const char* folder;  // under the home; empty: the home itself
    mode_t mode;
    uid_t owner;
    const char* acl = nullptr;  // entries setfacl -m gives the folder
  };
  const Case cases[] = {
      {"a home open to all", "", 0777, 0},
      {"~/.local/bin that another user may write by its ACL", ".local/bin", 0755, 0, "u:65534:rwx"},
      {"a home that a shared group may write by its ACL", "", 0755, 0, "g:65534:rwx"},
      {"~/.local/lib whose default ACL the install's folders would inherit", ".local/lib", 0755, 0,
       "d:u:65534:rwx"},
      {"~/.local/bin open to all", ".local/bin", 0777, 0},
      {"~/.local/lib/tarnel open to all", ".local/lib/tarnel", 0777, 0},
      {"versions open to all, sticky", ".local/lib/tarnel/versions", 01777, 0},
      {"~/.local/lib of another user", ".local/lib", 0755, 65534},
      {"versions of another user", ".local/lib/tarnel/versions", 0755, 65534},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tarnel::test::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path folder = *c.folder ? home / c.folder : home;
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
    if (c.acl &&
        std::system(("setfacl -m " + std::string(c.acl) + " '" + folder.string() + "'").c_str()) != 0)
      GTEST_SKIP() << "no setfacl, or no ACLs in " << dir.path();
    EXPECT_EQ(run_install_user(home, dir / "build", "022"), 1);
    EXPECT_FALSE(fs::exists(home / ".local" / "lib" / "tarnel" / "versions" / "0.1.7"));
    EXPECT_FALSE(fs::exists(home / ".local" / "bin" / "tarnel"));
  }
}

// Entries that start the program again name the front, which every start
// goes through, and inside the layout the front of `current`.
TEST(UserInstallTest, StablePathNamesTheFront) {
  tarnel::test::TempDir dir;
  const fs::path root = dir / "lib" / "tarnel";
  tarnel::test::write_file(root / "versions" / "0.1.7" / "tarnel", "");
  fs::create_directory_symlink("versions/0.1.7", root / "current");
  const std::pair<fs::path, fs::path> cases[] = {
      {root / "versions" / "0.1.7" / "tarnel-desktop", root / "current" / "tarnel"},
      {root / "versions" / "0.1.7" / "tarnel-connector", root / "current" / "tarnel"},
      {dir / "build" / "tarnel-desktop", dir / "build" / "tarnel"},
      {dir / "build" / "tarnel-connector", dir / "build" / "tarnel"},
      {dir / "build" / "tarnel", dir / "build" / "tarnel"},
      {dir / "build" / "tarnel-e2e", dir / "build" / "tarnel-e2e"},
  };
  for (const auto& [executable, stable] : cases)
    EXPECT_EQ(stable_program_path(executable), stable) << executable;
}

TEST(UserInstallTest, StablePathOutsideTheLayoutIsTheRealExecutable) {
  // The tests run from the build tree.
  auto stable = stable_executable_path();
  auto real = running_executable_path();
  ASSERT_TRUE(stable.ok() && real.ok());
  EXPECT_EQ(*stable, *real);
}

}  // namespace
}  // namespace tarnel::platform
