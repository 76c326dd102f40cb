// Installing a verified package into a user-level install in a temporary
// folder: the new version becomes current, the previous one stays, older
// ones go; every refused package leaves the install root exactly as it was.
#include "app/update/update_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/user_install.h"
#include "temp_dir.h"
#include "update_fixture.h"

namespace tarnel::app {
namespace {

using namespace test;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_layout(root);
    write_program_files(src, "0.2.0");
  }

  // Packs the named members of src and gives back the bytes of the archive, not its path, so a
  // test can cut them short. The running number gives each archive its own file, since one test
  // may make several.
  std::string package(const std::vector<std::string>& members) {
    return make_tar(src, members, dir / ("p" + std::to_string(++made) + ".tar.gz"));
  }

  // Must stay declared before root and src: members are initialised in order of declaration, and
  // both paths are built from it.
  tarnel::test::TempDir dir;
  fs::path root = dir / "lib" / "tarnel";
  fs::path src = dir / "src";
  int made = 0;
};

TEST_F(InstallTest, GoodPackageBecomesCurrentAndKeepsThePrevious) {
  auto installed = install_package(root, "0.2.0", package(program_members()));
  ASSERT_TRUE(installed.ok()) << installed.error().display();
  // The path returned runs through the current link rather than the version folder, so it still
  // names the installed program after a later update moves the link.
  EXPECT_EQ(*installed, root / "current" / "tarnel");
  // The link target is relative, so it resolves from the install root itself.
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.2.0");
  const auto after = listing(root);
  // An entry of the listing holds the kind of file as well as its contents, so losing the
  // executable bit would fail here too.
  EXPECT_EQ(after.at("versions/0.2.0/tarnel"), "exec #!/bin/sh\necho tarnel 0.2.0\n");
  EXPECT_EQ(after.at("versions/0.2.0/tarnel-reader"), "exec #!/bin/sh\necho reader 0.2.0\n");
  EXPECT_EQ(after.at("versions/0.1.7/tarnel"), "exec #!/bin/sh\necho tarnel 0.1.7\n");
  EXPECT_FALSE(after.contains("versions/0.1.5")) << "versions older than the previous go";
  // No name with ".staging" in it may be left behind once the install has succeeded.
  for (const auto& [name, what] : after) EXPECT_FALSE(name.find(".staging") != std::string::npos) << name;
}

TEST_F(InstallTest, PackageWithATopFolderAndSubfoldersInstalls) {
  tarnel::test::write_file(src / "share" / "notice.txt", "n");
  // Packing "." takes in the whole of src, so the archive also has folder entries, and the notice
  // added above lies in a subfolder.
  auto installed = install_package(root, "0.2.0", package({"."}));
  ASSERT_TRUE(installed.ok()) << installed.error().display();
  EXPECT_EQ(listing(root).at("versions/0.2.0/share/notice.txt"), "file n");
}

TEST_F(InstallTest, LeftoverFolderOfTheSameVersionIsReplaced) {
  // Stands for an install that stopped midway. The folder already has the name the new version
  // needs, and its contents must not survive or be mistaken for a finished install.
  tarnel::test::write_file(root / "versions" / "0.2.0" / "tarnel", "half written");
  auto installed = install_package(root, "0.2.0", package(program_members()));
  ASSERT_TRUE(installed.ok()) << installed.error().display();
  EXPECT_EQ(listing(root).at("versions/0.2.0/tarnel"), "exec #!/bin/sh\necho tarnel 0.2.0\n");
}

TEST_F(InstallTest, RefusedPackagesLeaveTheInstallRootAsItWas) {
  // These two files lie outside src and have to exist before packing, so that tar can store them
  // under "../x" and the absolute name. Their contents are read again at the end.
  tarnel::test::write_file(dir / "x", "outside");
  tarnel::test::write_file(dir / "abs" / "x", "absolute");
  fs::create_symlink("tarnel", src / "link");
  fs::create_hard_link(src / "tarnel", src / "hard");
  ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0600), 0);
  const std::string invalid(platform::kInvalidPackageText);

  struct Case {
    const char* what;
    std::string version;
    std::string package;
    std::string error;
  };
  // The first five packages hold all the required programs plus one bad entry, so the entry alone
  // causes the refusal, and the error names it. The next three each lack one required program. The
  // last row has a good package but a version that would lead out of the versions folder.
  const Case cases[] = {
      {"a name climbing out", "0.2.0", package(program_members({"../x"})), unsafe_entry_text("../x")},
      {"an absolute name", "0.2.0", package(program_members({(dir / "abs" / "x").string()})),
       unsafe_entry_text((dir / "abs" / "x").string())},
      {"a symbolic link", "0.2.0", package(program_members({"link"})), unsafe_entry_text("link")},
      {"a hard link", "0.2.0", package(program_members({"hard"})), unsafe_entry_text("hard")},
      {"a FIFO", "0.2.0", package(program_members({"fifo"})), unsafe_entry_text("fifo")},
      {"no reader", "0.2.0", package({"tarnel", "tarnel-desktop", "tarnel-connector"}), invalid},
      {"no desktop program", "0.2.0", package({"tarnel", "tarnel-connector", "tarnel-reader"}), invalid},
      {"no connector", "0.2.0", package({"tarnel", "tarnel-desktop", "tarnel-reader"}), invalid},
      {"not an archive", "0.2.0", "just some bytes", invalid},
      {"a gzip cut short", "0.2.0", package(program_members()).substr(0, 60), invalid},
      {"a version that is a path", "../0.2.0", package(program_members()), invalid},
  };
  // One listing serves all cases: comparing after each refusal shows which case changed the root,
  // and no case can start from what another left.
  const auto before = listing(root);
  for (const Case& c : cases) {
    auto installed = install_package(root, c.version, c.package);
    ASSERT_FALSE(installed.ok()) << c.what;
    EXPECT_EQ(installed.error().display(), c.error) << c.what;
    EXPECT_EQ(listing(root), before) << c.what;
  }
  EXPECT_EQ(tarnel::test::read_file(dir / "x"), "outside");
  EXPECT_EQ(tarnel::test::read_file(dir / "abs" / "x"), "absolute");
}

// The programs of the install run as the user: its root and its versions
// folder must be writable by nobody else, and be the user's own, before
// anything is written into them.
TEST_F(InstallTest, AnInstallFolderOthersCanWriteOrOwnGetsNothing) {
  const auto before = listing(root);
  for (const fs::path& folder : {root, root / "versions"}) {
    SCOPED_TRACE(folder.string());
    // Mode 0777 gives write permission to group and others, which is what the check refuses; the
    // owner stays the same.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    auto installed = install_package(root, "0.2.0", package(program_members()));
    ASSERT_FALSE(installed.ok());
    const std::string what = folder == root ? "install folder" : "versions folder";
    EXPECT_EQ(installed.error().display(), "the " + what + " is open to others: " + folder.string() +
                                               " (close it with: chmod go-w '" + folder.string() + "')");
    EXPECT_EQ(listing(root), before);
    // Closing the folder again lets the second round fail on the versions folder alone, and keeps
    // the ownership check below from being met by a mode error first.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  }
  // Only root may give a folder to another account. The permission checks above have already run
  // by then, so skipping leaves out just the ownership part.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another account needs root to make";
  ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
  auto installed = install_package(root, "0.2.0", package(program_members()));
  // The owner is put back before the result is looked at, because a failing ASSERT returns from
  // the test at once.
  ASSERT_EQ(::chown(root.c_str(), 0, 0), 0);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().display(), "the install folder belongs to another user: " + root.string());
  EXPECT_EQ(listing(root), before);
}

}  // namespace
}  // namespace tarnel::app
