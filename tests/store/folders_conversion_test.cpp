// Watched-folder rows with their availability and activity stamps, and the
// conversion-file rows with the identity check that follows them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/file_identity.h"
#include "store/conversion_files.h"
#include "store/folders.h"
#include "store/jobs.h"
#include "store_fixture.h"

namespace tarnel::store {
namespace {

namespace fs = std::filesystem;
using FoldersTest = test::StoreTest;
using ConversionFilesTest = test::StoreTest;

// The rows go in with ids 4, 2, 3 and 1 and must come back sorted by id. The four paths cover a
// directory, a link to one, a plain file and a path that does not exist.
TEST_F(FoldersTest, ListsEveryFolderWithItsAvailability) {
  fs::create_directories(dir / "here");
  fs::create_directory_symlink(dir / "here", dir / "link");
  tarnel::test::write_file(dir / "file", "x");
  auto add = [&](int id, const fs::path& path, int enabled) {
    exec("INSERT INTO watched_folders (id, path, enabled) VALUES (" + std::to_string(id) + ", '" +
         path.string() + "', " + std::to_string(enabled) + ")");
  };
  add(4, dir / "here", 1);
  add(2, dir / "gone", 0);
  // Two things at once: an enabled value of 2 reads as true, and a path that exists but is no
  // directory counts as not available.
  add(3, dir / "file", 2);
  add(1, dir / "link", 1);
  exec("UPDATE watched_folders SET last_active_at = 1700000000 WHERE id = 4");

  auto folders = list_watched_folders(*store);
  ASSERT_TRUE(folders.ok()) << folders.error().display();
  ASSERT_EQ(folders->size(), 4u);
  struct Expect {
    int64_t id;
    bool enabled, available;
  } expect[] = {{1, true, true}, {2, false, false}, {3, true, false}, {4, true, true}};
  for (size_t i = 0; i < 4; ++i) {
    const WatchedFolder& f = (*folders)[i];
    EXPECT_EQ(f.id, expect[i].id);
    EXPECT_EQ(f.enabled, expect[i].enabled) << f.path;
    EXPECT_EQ(f.available, expect[i].available) << f.path;
    // Only folder 4 was stamped. The others must give no value, not a time of 0.
    EXPECT_EQ(f.last_active_at, f.id == 4 ? std::optional<int64_t>(1700000000) : std::nullopt);
    EXPECT_EQ(f.added_at.size(), 20u);
  }

  // enabled must be an INTEGER.
  exec("UPDATE watched_folders SET enabled = 'yes' WHERE id = 2");
  // One row of the wrong type fails the whole list; it is neither skipped nor read as false.
  auto bad = list_watched_folders(*store);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Db);
}

TEST_F(FoldersTest, MarkActiveSkipsMissingIdsAndKeepsGoing) {
  exec("INSERT INTO watched_folders (id, path) VALUES (1, '/a'), (3, '/c'), (4, '/d')");
  // There is no folder 2. The call must still succeed and go on to stamp folder 3 after it.
  const int64_t ids[] = {1, 2, 3};
  ASSERT_TRUE(mark_folders_active(*store, ids, 1234).ok());
  // group_concat leaves out NULLs, so ifnull writes “-” to keep folder 4 visible. The inner SELECT
  // puts the rows in id order before they are joined.
  EXPECT_EQ(text("SELECT group_concat(ifnull(last_active_at, '-')) FROM (SELECT * FROM watched_folders ORDER "
                 "BY id)"),
            "1234,1234,-");
  // An empty list of ids is a success with nothing to do.
  EXPECT_TRUE(mark_folders_active(*store, std::span<const int64_t>(), 99).ok());
}

TEST_F(ConversionFilesTest, RowsRoundTripInOrder) {
  auto job = *insert_job(*store, std::nullopt, "/in/a.jpg", {});
  auto original = insert_conversion_file(*store, job, ConversionRole::Original, "/in/Originals/a.jpg",
                                         "fid-a", fs::path("/in/a.jpg"));
  auto output =
      insert_conversion_file(*store, job, ConversionRole::Output, "/in/a.pdf", std::nullopt, std::nullopt);
  ASSERT_TRUE(original.ok() && output.ok());
  EXPECT_EQ(*output, *original + 1);
  // Absent values must be stored as NULL, not as empty strings.
  EXPECT_EQ(
      count(
          "SELECT COUNT(*) FROM conversion_files WHERE role = 'output' AND file_id IS NULL AND home IS NULL"),
      1);

  // Only the path changes. The checks below find file_id and home as they were inserted.
  ASSERT_TRUE(set_conversion_file_path(*store, *original, "/in/a.jpg").ok());
  auto files = list_conversion_files(*store, job);
  ASSERT_TRUE(files.ok()) << files.error().display();
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].role, ConversionRole::Original);
  EXPECT_EQ((*files)[0].path, "/in/a.jpg");
  EXPECT_EQ((*files)[0].file_id, "fid-a");
  EXPECT_EQ((*files)[0].home, "/in/a.jpg");
  EXPECT_EQ((*files)[1].role, ConversionRole::Output);
  EXPECT_EQ((*files)[1].home, std::nullopt);

  // Only the exact word reads as an output: a damaged row is treated as an
  // original, never as a file a conversion made and may remove.
  exec("UPDATE conversion_files SET role = 'Output' WHERE id = " + std::to_string(*output));
  EXPECT_EQ((*list_conversion_files(*store, job))[1].role, ConversionRole::Original);

  ASSERT_TRUE(delete_conversion_file(*store, *original).ok());
  EXPECT_EQ(list_conversion_files(*store, job)->size(), 1u);
  // A job without rows gives an empty list, not an error.
  EXPECT_TRUE(list_conversion_files(*store, job + 1)->empty());

  // The byte 0xff never occurs in valid UTF-8. A home that cannot be written as text makes the
  // insert fail, so no altered path is stored.
  EXPECT_FALSE(insert_conversion_file(*store, job, ConversionRole::Original, "/in/a.jpg", std::nullopt,
                                      fs::path("/in/\xff.jpg"))
                   .ok());
}

TEST(FileIdentityMatches, FollowsTheFileNotTheName) {
  tarnel::test::TempDir dir;
  fs::path file = dir / "a.pdf";
  tarnel::test::write_file(file, "one");
  auto recorded = platform::file_identity(file);
  // Without a recorded identity the comparisons below would ask only whether the file exists, so
  // the test stops here.
  ASSERT_TRUE(recorded);

  // With nothing recorded, any existing file matches; a missing one does not, as the third check
  // shows.
  EXPECT_TRUE(file_identity_matches(file, std::nullopt));
  EXPECT_TRUE(file_identity_matches(file, recorded));
  EXPECT_FALSE(file_identity_matches(dir / "missing.pdf", std::nullopt));
  EXPECT_FALSE(file_identity_matches(dir / "missing.pdf", recorded));

  // Replaced by a copy under the same name: another file.
  fs::copy_file(file, dir / "copy.pdf");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The copy was made while the first file still existed, so the two cannot share an inode, and
  // the rename keeps the copy's own. Name and content are the same as before, so the mismatch
  // comes from the identity alone.
  fs::remove(file);
  fs::rename(dir / "copy.pdf", file);
  EXPECT_FALSE(file_identity_matches(file, recorded));
}

}  // namespace
}  // namespace tarnel::store
