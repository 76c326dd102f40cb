// Lock files that say whether their holder still runs: held while the holder
// lives (seen from another open file of the same process too), free and
// gone once it ends, and what ended holders left behind is swept.
#include "platform/held_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

TEST(HeldLock, HeldWhileTheHolderLivesAndGoneAfter) {
  test::TempDir dir;
  const fs::path folder = dir / "claims";
  const std::string name = unique_lock_name();
  EXPECT_NE(name, unique_lock_name());
  {
    auto lock = HeldLock::create(folder, name);
    ASSERT_TRUE(lock.ok()) << lock.error().display();
    EXPECT_TRUE(lock_is_held(folder / name));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // The name of a live holder is not taken twice.
    EXPECT_FALSE(HeldLock::create(folder, name).ok());
    EXPECT_TRUE(lock_is_held(folder / name));
  }
  EXPECT_FALSE(fs::exists(folder / name));
  EXPECT_FALSE(lock_is_held(folder / name));
}

// A holder that ends without its destructor (a crash, a kill) leaves the
// file with a free lock: not held, and swept; a live holder's file stays.
TEST(HeldLock, AHolderThatDiedLeavesAFreeLockThatIsSwept) {
  test::TempDir dir;
  const fs::path folder = dir / "claims";
  auto live = HeldLock::create(folder, "live");
  ASSERT_TRUE(live.ok());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = HeldLock::create(folder, "crashed");
    ::_exit(lock.ok() ? 0 : 1);  // no destructor runs: the file stays
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(folder / "crashed"));
  EXPECT_FALSE(lock_is_held(folder / "crashed"));
  EXPECT_TRUE(lock_is_held(folder / "live"));

  remove_free_locks(folder);
  EXPECT_FALSE(fs::exists(folder / "crashed"));
  EXPECT_TRUE(fs::exists(folder / "live"));
  EXPECT_TRUE(lock_is_held(folder / "live"));
}

}  // namespace
}  // namespace tarnel::platform
