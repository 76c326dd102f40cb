// Recognising the user-level install from the executable's real path, and
// the stable path that entries starting the program use.
#include "platform/user_install.h"

#include <gtest/gtest.h>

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
