// Sending files to the freedesktop Trash of a private home: where they land,
// the info file that lets a file manager restore them, and the failures that
// must leave the file where it is. Its own program, because GLib reads
// HOME and XDG_DATA_HOME once per process.
#include "platform/trash.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The private home: set before any GLib call of this process.
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<test::TempDir>();
    setenv("HOME", dir_->path().c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_->path() / "data").c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }
  static fs::path home() { return getenv("HOME"); }
  static fs::path trash() { return home() / "data" / "Trash"; }

 private:
  std::unique_ptr<test::TempDir> dir_;
};
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

TEST(Trash, FileLandsInTheTrashWithItsInfo) {
  const fs::path file = PrivateHome::home() / "Docs" / "Invoice 2026.pdf";
  write_file(file, "%PDF-1.4 produced");
  ASSERT_TRUE(move_to_recycle_bin(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_file(PrivateHome::trash() / "files" / "Invoice 2026.pdf"), "%PDF-1.4 produced");
  const std::string info = read_file(PrivateHome::trash() / "info" / "Invoice 2026.pdf.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
  EXPECT_NE(info.find("Path="), std::string::npos) << info;
  EXPECT_NE(info.find("Invoice%202026.pdf"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
}

TEST(Trash, LinkIsTrashedNotItsTarget) {
  const fs::path target = PrivateHome::home() / "keep.txt";
  const fs::path link = PrivateHome::home() / "link.txt";
  write_file(target, "precious");
  fs::create_symlink(target, link);
  ASSERT_TRUE(move_to_recycle_bin(link));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(read_file(target), "precious");
  EXPECT_TRUE(fs::is_symlink(PrivateHome::trash() / "files" / "link.txt"));
}

TEST(Trash, MissingFileGivesTheSystemError) {
  auto r = move_to_recycle_bin(PrivateHome::home() / "never-was.pdf");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
}

TEST(Trash, FileTheTrashCannotTakeStaysInPlace) {
  // A plain file where the Trash folder belongs: GIO cannot create the Trash,
  // and the file must not be deleted instead.
  const fs::path trash = PrivateHome::trash();
  const fs::path aside = trash.string() + ".aside";
  if (fs::exists(trash)) fs::rename(trash, aside);
  write_file(trash, "not a folder");
  const fs::path file = PrivateHome::home() / "output.png";
  write_file(file, "png bytes");

  auto r = move_to_recycle_bin(file);
  fs::remove(trash);
  if (fs::exists(aside)) fs::rename(aside, trash);

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Linux couldn't move it to the Trash");
  EXPECT_EQ(read_file(file), "png bytes");
}

}  // namespace
}  // namespace tarnel::platform
