// Temporary outputs: their names, create-new writing and the clean-up.
#include "convert/output_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "store/store.h"
#include "store/temporaries.h"
#include "temp_dir.h"

namespace tarnel::convert {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputSet, NamesCountFromZeroAfterTheTag) {
  test::TempDir dir;
  OutputSet set(dir.path(), 42);
  EXPECT_TRUE(set.tag().starts_with("42-" + std::to_string(::getpid()) + "-"));
  for (int n = 0; n < 3; ++n) {
    auto p = new_temp_output(set);
    EXPECT_EQ(p.parent_path(), dir.path());
    EXPECT_EQ(p.filename().string(), ".tarnel-convert-" + set.tag() + "-" + std::to_string(n) + ".tmp");
  }
  EXPECT_EQ(set.temp_paths().size(), 3u);
  EXPECT_TRUE(names_in(dir.path()).empty());  // handing out a name creates nothing
}

TEST(OutputSet, WriteNeverReplacesAFile) {
  test::TempDir dir;
  auto existing = dir / "taken.tmp";
  test::write_file(existing, "user data");
  {
    OutputSet set(dir.path(), 7);
    auto r = set.write(existing, std::string_view("new"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Couldn't write the new file: File exists (os error 17)");
  }
  // Neither the refused write nor the set's clean-up touched it.
  EXPECT_EQ(test::read_file(existing), "user data");
}

TEST(OutputSet, DroppingRemovesOnlyWhatItCreatedAndStillHolds) {
  test::TempDir dir;
  fs::path moved_to = dir / "Final.png";
  fs::path squatter;
  {
    OutputSet set(dir.path(), 9);
    auto a = set.next_path();
    auto b = set.next_path();
    squatter = set.next_path();
    ASSERT_TRUE(set.write(a, std::string_view("page 1")).ok());
    ASSERT_TRUE(set.write(b, std::string_view("page 2")).ok());
    EXPECT_EQ(test::read_file(a), "page 1");
    // A file that was already at the third name is not the set's.
    test::write_file(squatter, "someone else's");
    EXPECT_FALSE(set.write(squatter, std::string_view("x")).ok());
    // The first output reaches its final name before the set is dropped.
    fs::rename(a, moved_to);
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{squatter.filename().string(), "Final.png"}));
  EXPECT_EQ(test::read_file(squatter), "someone else's");
}

// The temporaries records in `store`, whoever made them.
int64_t records(store::Store& store) {
  auto lock = store.lock();
  auto stmt = lock->prepare("SELECT COUNT(*) FROM temporaries");
  if (!stmt || !stmt->step().value_or(false)) return -1;
  return stmt->column_int64(0).value_or(-1);
}

// A record is dropped only once what it names is gone: a set whose folder
// went away as it worked (a stick pulled out) leaves its record to the
// recovery, which removes the file once the folder is back, in this run. The scratch folder
// of a converter is recorded and goes with the set.
TEST(OutputSet, ARecordGoesOnlyOnceWhatItNamesIsGone) {
  test::TempDir dir;
  const char* tmpdir_before = std::getenv("TMPDIR");
  const std::string kept_tmpdir = tmpdir_before ? tmpdir_before : "";
  fs::create_directories(dir / "tmp");
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  auto opened = store::open_store(dir / "tarnel.db");
  ASSERT_TRUE(opened.ok());
  store::Store& db = **opened;
  const fs::path stick = dir / "stick";
  fs::create_directories(stick);

  fs::path temp;
  fs::path scratch;
  {
    OutputSet set(db, stick, 3);
    temp = set.next_path();
    ASSERT_TRUE(set.write(temp, std::string_view("half a page")).ok());
    auto made = set.scratch_folder();
    ASSERT_TRUE(made.ok()) << made.error().display();
    scratch = *made;
    EXPECT_EQ(set.scratch_folder().value_or(fs::path()), scratch) << "one folder a set";
    EXPECT_EQ(scratch.parent_path(), dir / "tmp");
    EXPECT_EQ(scratch.filename().string(), ".tarnel-convert-" + set.tag() + "-scratch-0.tmp");
    EXPECT_EQ(fs::status(scratch).permissions(), fs::perms(0700));
    test::write_file(scratch / "book.xlsx", "working file");
    EXPECT_EQ(records(db), 2);
    fs::rename(stick, dir / "away");
  }
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_EQ(records(db), 1) << "the scratch folder's record went with it, the stick's stays";

  // The recovery of this very run, with the stick out and then back: the
  // record is left to it, not kept for the next start.
  EXPECT_EQ(remove_left_temporaries(db), 0);
  EXPECT_EQ(records(db), 1);
  fs::rename(dir / "away", stick);
  EXPECT_EQ(test::read_file(temp), "half a page");
  EXPECT_EQ(remove_left_temporaries(db), 1);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(records(db), 0);

  // Dropped as usual: nothing is left, and no record.
  {
    OutputSet set(db, stick, 4);
    ASSERT_TRUE(set.write(set.next_path(), std::string_view("x")).ok());
    ASSERT_TRUE(set.scratch_folder().ok());
  }
  EXPECT_TRUE(names_in(stick).empty());
  EXPECT_TRUE(names_in(dir / "tmp").empty());
  EXPECT_EQ(records(db), 0);

  // A temporary that cannot be removed keeps its record. Root removes it
  // from a read-only folder all the same.
  if (::geteuid() != 0) {
    {
      OutputSet set(db, stick, 5);
      temp = set.next_path();
      ASSERT_TRUE(set.write(temp, std::string_view("x")).ok());
      fs::permissions(stick, fs::perms(0555));
    }
    fs::permissions(stick, fs::perms(0755));
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_EQ(records(db), 1);
  }
  if (tmpdir_before)
    ::setenv("TMPDIR", kept_tmpdir.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// A temporary output is a copy of its sources already: their strictest
// bits, not the umask's, from its creation on.
TEST(OutputSet, TemporariesHaveTheStrictestModeOfTheirSources) {
  test::TempDir dir;
  const mode_t umask_before = ::umask(0);
  test::write_file(dir / "open.png", "x");
  test::write_file(dir / "private.png", "x");
  fs::permissions(dir / "open.png", fs::perms(0644));
  fs::permissions(dir / "private.png", fs::perms(0640));
  OutputSet set(dir.path(), 1);
  const fs::path unset = set.next_path();
  ASSERT_TRUE(set.write(unset, std::string_view("x")).ok());
  const std::vector<fs::path> sources = {dir / "open.png", dir / "private.png"};
  set.follow_mode_of(sources);
  const fs::path merged = set.next_path();
  ASSERT_TRUE(set.write(merged, std::string_view("x")).ok());
  set.follow_mode_of(dir / "open.png");
  const fs::path single = set.next_path();
  ASSERT_TRUE(set.write(single, std::string_view("x")).ok());
  ::umask(umask_before);
  EXPECT_EQ(fs::status(unset).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(merged).permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(single).permissions(), fs::perms(0644));
}

TEST(OutputSet, MovedSetKeepsResponsibility) {
  test::TempDir dir;
  fs::path p;
  {
    auto make = [&] {
      OutputSet set(dir.path(), 1);
      p = set.next_path();
      EXPECT_TRUE(write_output_file(set, p, std::span<const uint8_t>()).ok());
      return set;
    };
    OutputSet kept = make();
    EXPECT_TRUE(fs::exists(p));  // the moved-from set removed nothing
  }
  EXPECT_FALSE(fs::exists(p));
}

}  // namespace
}  // namespace tarnel::convert
