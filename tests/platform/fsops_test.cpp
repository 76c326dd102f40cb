// Moves that never replace a file, within one file system and across two
// (the disk and the tmpfs of /dev/shm), and comparison of files by content.
#include "platform/fsops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "killed_child.h"
#include "platform/file_identity.h"
#include "platform/file_lease.h"
#include "platform/move_seams.h"
#include "platform/move_settle.h"
#include "small_tmpfs.h"
#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::SmallTmpfs;
using test::TempDir;
using test::write_file;

// A folder on the tmpfs of /dev/shm, so that moves to and from the usual
// temporary folder cross file systems.
class ShmDir {
 public:
  ShmDir() {
    std::string templ = "/dev/shm/tarnel-test-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~ShmDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool on_different_devices(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

// The move gave the document back at `at`, because it changed as it moved.
::testing::AssertionResult given_back_at(const Result<MoveOutcome>& r, const fs::path& at) {
  if (!r) return ::testing::AssertionFailure() << r.error().debug();
  if (r->kind != MoveOutcome::Kind::GivenBack)
    return ::testing::AssertionFailure() << "outcome " << static_cast<int>(r->kind);
  if (!r->why || !is_changed_while_moved(*r->why)) return ::testing::AssertionFailure() << "not a change";
  if (r->path != at) return ::testing::AssertionFailure() << r->path << " is not " << at;
  return ::testing::AssertionSuccess();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MoveFile, RenameWithinOneFolderKeepsTheFile) {
  TempDir dir;
  write_file(dir / "a.pdf", "content");
  const auto id = file_identity(dir / "a.pdf");
  ASSERT_TRUE(move_file(dir / "a.pdf", dir / "b.pdf"));
  EXPECT_FALSE(fs::exists(dir / "a.pdf"));
  EXPECT_EQ(read_file(dir / "b.pdf"), "content");
  EXPECT_EQ(file_identity(dir / "b.pdf"), id);
}

TEST(MoveFile, NeverReplacesAnExistingTarget) {
  TempDir disk;
  ShmDir shm;
  ASSERT_TRUE(on_different_devices(disk.path(), shm.path()));
  struct Case {
    fs::path from, to;
  };
  const Case cases[] = {
      {disk / "same.txt", disk / "taken.txt"},  // one file system
      {shm / "far.txt", disk / "taken.txt"},    // across file systems
      {disk / "same.txt", disk / "dangling"},   // a dangling link counts as taken
      {shm / "far.txt", disk / "dangling"},
  };
  write_file(disk / "same.txt", "mine");
  write_file(shm / "far.txt", "mine too");
  write_file(disk / "taken.txt", "someone else's");
  fs::create_symlink(disk / "nowhere", disk / "dangling");
  for (const auto& c : cases) {
    const std::string before = read_file(c.from);
    auto r = move_file(c.from, c.to);
    ASSERT_FALSE(r) << c.from << " -> " << c.to;
    EXPECT_TRUE(is_already_exists(r.error())) << r.error().debug();
    EXPECT_EQ(r.error().message(), "File exists (os error 17)");
    EXPECT_EQ(read_file(c.from), before);
  }
  EXPECT_EQ(read_file(disk / "taken.txt"), "someone else's");
  EXPECT_TRUE(fs::is_symlink(disk / "dangling"));
  EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"dangling", "same.txt", "taken.txt"}));
}

TEST(MoveFile, AcrossFileSystemsKeepsContentModeAndTimes) {
  TempDir disk;
  ShmDir shm;
  ASSERT_TRUE(on_different_devices(disk.path(), shm.path()));
  // Big enough to take several copy blocks, with a tail that is not a whole one.
  std::string content(3 * (1 << 20) + 12345, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7919 % 251);

  struct Case {
    fs::path from, to;
  };
  const Case cases[] = {{shm / "scan.pdf", disk / "Filed.pdf"}, {disk / "back.pdf", shm / "Back.pdf"}};
  for (const auto& c : cases) {
    write_file(c.from, content);
    ASSERT_EQ(::chmod(c.from.c_str(), 0640), 0);
    const struct timespec times[2] = {{1700000000, 123456789}, {1600000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, c.from.c_str(), times, 0), 0);

    ASSERT_TRUE(move_file(c.from, c.to)) << c.from;
    EXPECT_FALSE(fs::exists(c.from));
    EXPECT_EQ(read_file(c.to), content);
    struct stat st {};
    ASSERT_EQ(::stat(c.to.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(names_in(c.to.parent_path()), std::vector<std::string>{c.to.filename().string()})
        << "no temporary left behind";
    for (const std::string& name : names_in(c.from.parent_path()))
      EXPECT_FALSE(name.starts_with(".")) << name << " left where the source was";
  }
}

// Runs `act` in another thread as soon as something is created in `folder`
// (the move's temporary copy), while `move` runs here. False when `act` came
// too late to matter.
bool race_with_copy(const fs::path& folder, const std::function<bool()>& act,
                    const std::function<void()>& move) {
  const int in = ::inotify_init1(IN_CLOEXEC);
  if (in < 0 || ::inotify_add_watch(in, folder.c_str(), IN_CREATE) < 0) throw std::runtime_error("inotify");
  bool acted = false;
  std::thread other([&] {
    struct pollfd p {
      in, POLLIN, 0
    };
    if (::poll(&p, 1, 10000) == 1) acted = act();
  });
  move();
  other.join();
  ::close(in);
  return acted;
}

TEST(MoveFile, AcrossFileSystemsTargetThatAppearsDuringTheCopyIsKept) {
  TempDir disk;
  ShmDir shm;
  const std::string content(8 << 20, 'm');
  write_file(shm / "big.pdf", content);
  const fs::path target = disk / "Filed.pdf";
  Result<MoveOutcome> r = AppError::invalid("not run");
  const bool raced = race_with_copy(
      disk.path(),
      [&] {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool wrote = fd >= 0 && ::write(fd, "theirs", 6) == 6;
        if (fd >= 0) ::close(fd);
        return wrote;
      },
      [&] { r = move_file(shm / "big.pdf", target); });
  if (!raced) GTEST_SKIP() << "the copy ended before the other file appeared";

  ASSERT_FALSE(r);
  EXPECT_TRUE(is_already_exists(r.error()));
  EXPECT_EQ(read_file(target), "theirs");
  EXPECT_EQ(read_file(shm / "big.pdf"), content);
  EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{"Filed.pdf"}) << "the temporary copy is gone";
}

TEST(MoveFile, AcrossFileSystemsASourceChangedDuringTheCopyStays) {
  // The source is removed by name, so that name must still hold the file
  // that was copied, unchanged: a program appending to it, and an editor's
  // save (a new file renamed over the old name), keep the newest version.
  const std::string newest = "the user's newest version";
  struct Case {
    const char* what;
    std::function<bool(const fs::path& source)> change;
    std::function<bool(const std::string& content)> is_newest;
  };
  const Case cases[] = {
      {"append",
       [](const fs::path& source) {
         const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND);
         const bool wrote = fd >= 0 && ::write(fd, "more", 4) == 4;
         if (fd >= 0) ::close(fd);
         return wrote;
       },
       [](const std::string& content) {
         return content.size() == (64u << 20) + 4 && content.ends_with("more");
       }},
      {"save over",
       [&](const fs::path& source) {
         write_file(source.parent_path() / ".report.pdf.swp", newest);
         return ::rename((source.parent_path() / ".report.pdf.swp").c_str(), source.c_str()) == 0;
       },
       [&](const std::string& content) { return content == newest; }},
  };
  for (const auto& c : cases) {
    TempDir disk;
    ShmDir shm;
    const fs::path source = shm / "report.pdf";
    write_file(source, std::string(64 << 20, 'o'));
    Result<MoveOutcome> r = AppError::invalid("not run");
    const bool raced = race_with_copy(
        disk.path(), [&] { return c.change(source); }, [&] { r = move_file(source, disk / "Filed.pdf"); });
    if (!raced) GTEST_SKIP() << c.what << ": the move ended before the change";
    EXPECT_TRUE(given_back_at(r, source)) << c.what;
    EXPECT_TRUE(c.is_newest(read_file(source))) << c.what;
    EXPECT_TRUE(names_in(disk.path()).empty()) << c.what << ": no copy is left at the target";
  }
}

// Runs `act` at `step` of the moves made while it lives.
class AtMoveStep {
 public:
  AtMoveStep(MoveStep step, std::function<void()> act) {
    set_move_step_hook([step, act = std::move(act)](MoveStep now) {
      if (now == step) act();
    });
  }
  ~AtMoveStep() { set_move_step_hook(nullptr); }
};

bool leases_available(const fs::path& folder) {
  write_file(folder / "probe", "x");
  const int fd = ::open((folder / "probe").c_str(), O_RDONLY);
  auto lease = ReadLease::take(fd);
  const bool held = lease.ok() && lease->held();
  if (lease.ok()) lease->release();
  ::close(fd);
  fs::remove(folder / "probe");
  return held;
}

int append(const fs::path& file, const char* text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return -1;
  const int wrote = static_cast<int>(::write(fd, text, std::strlen(text)));
  ::close(fd);
  return wrote;
}

TEST(MoveFile, AcrossFileSystemsAWriterKeepsTheSourceWithWhatItWrites) {
  // A writer that opened the file before the move, or opens it while the
  // move runs (found by its name, or under the name it is set aside with),
  // writes after the move has let go: the move is refused and what it
  // writes lands in the source, under the source's name.
  TempDir disk;
  ShmDir shm;
  if (!leases_available(shm.path())) GTEST_SKIP() << "no leases on " << shm.path();
  const std::string content(3 << 20, 'c');
  const fs::path source = shm / "report.pdf";
  const auto set_aside_name = [&] {
    for (const std::string& name : names_in(shm.path()))
      if (name.starts_with(".tarnel-moving-")) return shm / name;
    return fs::path();
  };
  struct Case {
    const char* what;
    std::optional<MoveStep> step;  // none: opened before the move
    int error;
    std::function<fs::path()> opened;
  };
  const Case cases[] = {
      {"open before", std::nullopt, EAGAIN, [&] { return source; }},
      {"opens during the copy", MoveStep::Copied, EBUSY, [&] { return source; }},
      {"opens the set-aside file", MoveStep::SetAside, EBUSY, set_aside_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(source, content);
    // Open before the move: a writer at work. During it: an open that does
    // not wait, so the test goes on, breaks the lease as any open for writing
    // does; the writer then opens again once the move is over.
    int writer = -1;
    if (!c.step) writer = ::open(source.c_str(), O_WRONLY | O_APPEND);
    std::optional<AtMoveStep> during;
    if (c.step)
      during.emplace(*c.step, [&] {
        writer = ::open(c.opened().c_str(), O_WRONLY | O_APPEND | O_NONBLOCK);
        EXPECT_EQ(writer, -1) << "a writer may not open the file while the move holds its lease";
        EXPECT_EQ(errno, EWOULDBLOCK);
      });

    auto r = move_file(source, disk / "Filed.pdf");
    during.reset();
    if (writer >= 0) {
      EXPECT_EQ(::write(writer, "more", 4), 4);
      ::close(writer);
    } else {
      EXPECT_EQ(append(source, "more"), 4);
    }

    if (c.error == EBUSY) {
      EXPECT_TRUE(given_back_at(r, source));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().os_code(), c.error) << r.error().debug();
      EXPECT_FALSE(is_changed_while_moved(r.error()));
    }
    EXPECT_EQ(read_file(source), content + "more");
    EXPECT_EQ(names_in(shm.path()), std::vector<std::string>{"report.pdf"});
    EXPECT_TRUE(names_in(disk.path()).empty()) << "no copy is left at the target";
  }
  EXPECT_EQ(names_in(shm.path()), std::vector<std::string>{"report.pdf"});
}

TEST(MoveFile, AcrossFileSystemsASaveAsTheSourceGoesNeverRemovesTheSave) {
  // An editor saves by renaming a new file over the old name, at the last
  // moment of the move: the save lands on the free name and stays, and the
  // version that was copied is the one removed.
  TempDir disk;
  ShmDir shm;
  const fs::path source = shm / "notes.txt";
  write_file(source, "copied version");
  bool saved = false;
  {
    AtMoveStep at(MoveStep::SetAside, [&] {
      write_file(shm / ".notes.txt.swp", "the user's newest version");
      saved = ::rename((shm / ".notes.txt.swp").c_str(), source.c_str()) == 0;
    });
    ASSERT_TRUE(move_file(source, disk / "Notes.txt"));
  }
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_file(disk / "Notes.txt"), "copied version");
  EXPECT_EQ(read_file(source), "the user's newest version");
  EXPECT_EQ(names_in(shm.path()), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{"Notes.txt"});
}

// How long an fsync of `mib` MiB just written takes in `folder`: what a
// writer would wait for if a move synced its whole copy at the end.
double fsync_ms(const fs::path& folder, size_t mib) {
  const fs::path scratch = folder / "scratch";
  const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("scratch");
  const std::string block(1 << 20, 's');
  for (size_t i = 0; i < mib; ++i)
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
      throw std::runtime_error("write");
  const auto start = std::chrono::steady_clock::now();
  ::fsync(fd);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  fs::remove(scratch);
  return ms;
}

TEST(MoveFile, AcrossFileSystemsAWriterInTheLastStepsIsLetGoLongBeforeASyncOfTheCopy) {
  // An editor that saves on its main thread opens the source a few
  // milliseconds after the copy was written, when a move that syncs its
  // whole copy at the end would be in that sync: the editor does not wait
  // for the disk, its save lands in the source, and the move is refused.
  TempDir disk;
  ShmDir shm;
  if (!leases_available(shm.path())) GTEST_SKIP() << "no leases on " << shm.path();
  const double sync_ms = fsync_ms(disk.path(), 64);
  if (sync_ms < 20) GTEST_SKIP() << "this disk syncs 64 MiB in " << sync_ms << " ms: no wait to tell apart";
  const fs::path source = shm / "report.pdf";
  const std::string content(64 << 20, 'w');
  write_file(source, content);

  std::thread writer;
  double waited = -1;
  bool opened = false;
  Result<MoveOutcome> r = AppError::invalid("not run");
  {
    AtMoveStep at(MoveStep::Copied, [&] {
      writer = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const auto start = std::chrono::steady_clock::now();
        const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND);
        waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        opened = fd >= 0;
        if (fd >= 0) {
          EXPECT_EQ(::write(fd, "more", 4), 4);
          ::close(fd);
        }
      });
    });
    r = move_file(source, disk / "Filed.pdf");
    writer.join();
  }
  EXPECT_LT(waited, sync_ms / 2) << "a sync of 64 MiB takes " << sync_ms << " ms here";
  if (!opened) {
    // The move had ended (the source no longer had its name): nothing waited.
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_TRUE(read_file(disk / "Filed.pdf") == content);
    return;
  }
  EXPECT_TRUE(given_back_at(r, source));
  EXPECT_TRUE(read_file(source) == content + "more");
  EXPECT_EQ(names_in(shm.path()), std::vector<std::string>{"report.pdf"});
  EXPECT_TRUE(names_in(disk.path()).empty());
}

// True once /proc/locks shows a lease of this process on inode `ino` being
// broken: a program's open for writing has reached it and waits there.
bool lease_breaking(ino_t ino) {
  std::ifstream locks("/proc/locks");
  const std::string pid = " " + std::to_string(::getpid()) + " ";
  const std::string inode = ":" + std::to_string(ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("LEASE  BREAKING") != std::string::npos && line.find(pid) != std::string::npos &&
        line.find(inode) != std::string::npos)
      return true;
  return false;
}

// A program that looked the source up by its name just before the move set
// it aside, and whose open reaches the file only after the last check (here:
// reopened from a path descriptor once the move removed it), writes into a
// file that has no name any more. `at` is the hook of the move's steps; with
// `save_takes_the_name`, a save lands at the source's name meanwhile.
class LateWriter {
 public:
  LateWriter(fs::path folder, fs::path source, bool save_takes_the_name)
      : folder_(std::move(folder)), source_(std::move(source)), save_(save_takes_the_name) {}
  ~LateWriter() {
    if (writer_.joinable()) writer_.join();
    if (looked_up_ >= 0) ::close(looked_up_);
  }
  void at(MoveStep step) {
    if (step == MoveStep::SetAside) {
      for (const std::string& name : names_in(folder_))
        if (name.starts_with(".tarnel-moving-")) looked_up_ = ::open((folder_ / name).c_str(), O_PATH);
      if (save_) write_file(source_, "the user's save");
    }
    if (step != MoveStep::Removed) return;
    struct stat st {};
    ASSERT_EQ(::fstat(looked_up_, &st), 0);
    writer_ = std::thread([this] {
      const std::string reopen = "/proc/self/fd/" + std::to_string(looked_up_);
      const int fd = ::open(reopen.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      EXPECT_EQ(::write(fd, "more", 4), 4);
      // Still writing a moment later: the move waits for the close.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(::write(fd, " and more", 9), 9);
      ::close(fd);
    });
    // On from here only once the program waits in its open.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!lease_breaking(st.st_ino) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void finish() {
    if (writer_.joinable()) writer_.join();
  }

 private:
  fs::path folder_;
  fs::path source_;
  bool save_;
  int looked_up_ = -1;
  std::thread writer_;
};

TEST(MoveFile, AcrossFileSystemsAWriteThatReachesTheSourceAfterItsRemovalIsKept) {
  // The move waits for the late writer to finish, gives the file back with
  // what it wrote, under a free name beside the source's when a save took
  // that one, takes its copy back and is refused.
  struct Case {
    const char* what;
    bool save_takes_the_name;
    std::vector<std::string> names;
    std::string written;  // where what the program wrote is
  };
  const Case cases[] = {
      {"the name is free", false, {"report.pdf"}, "report.pdf"},
      {"a save took the name", true, {"report (2).pdf", "report.pdf"}, "report (2).pdf"},
  };
  const std::string content(3 << 20, 'k');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir disk;
    ShmDir shm;
    if (!leases_available(shm.path())) GTEST_SKIP() << "no leases on " << shm.path();
    const fs::path source = shm / "report.pdf";
    write_file(source, content);
    LateWriter late(shm.path(), source, c.save_takes_the_name);
    set_move_step_hook([&](MoveStep step) { late.at(step); });
    auto r = move_file(source, disk / "Filed.pdf");
    set_move_step_hook(nullptr);
    late.finish();

    // The answer names the copy given back, under a numbered name too.
    EXPECT_TRUE(given_back_at(r, shm / c.written));
    EXPECT_EQ(names_in(shm.path()), c.names);
    EXPECT_TRUE(read_file(shm / c.written) == content + "more and more");
    if (c.save_takes_the_name) {
      EXPECT_EQ(read_file(source), "the user's save");
    }
    EXPECT_TRUE(names_in(disk.path()).empty()) << "the placed copy is taken back";
  }
}

TEST(MoveFile, AcrossFileSystemsAWriteTheFullSourceDriveCannotTakeBackIsKeptBesideTheMove) {
  // A nearly full stick: the source removed but still held open takes its
  // room until the move ends, so the copy of what the late writer wrote
  // cannot go back there. It is kept beside the moved file under a free
  // numbered name, and the move stands: both versions are there. The stick
  // is a small tmpfs where this process may mount one; everywhere, the
  // source's folder also refuses to name the copy (ENOSPC, as a full
  // folder's rename answers).
  for (const bool small_tmpfs : {true, false}) {
    SCOPED_TRACE(small_tmpfs ? "a small tmpfs" : "a folder that refuses names");
    std::optional<SmallTmpfs> stick;
    std::optional<ShmDir> shm;
    fs::path folder;
    if (small_tmpfs) {
      stick.emplace(4);
      if (!stick->mounted()) continue;  // not allowed to mount here; the other case still runs
      folder = stick->path();
    } else {
      shm.emplace();
      folder = shm->path();
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      set_rename_calls({.renameat2 = [dev = st.st_dev](int from_dir, const char* from, int to_dir,
                                                       const char* to, unsigned flags) {
        struct stat in {};
        if (to[0] != '.' && std::strchr(to, '/') == nullptr && ::fstat(to_dir, &in) == 0 &&
            in.st_dev == dev) {
          errno = ENOSPC;
          return -1;
        }
        return ::renameat2(from_dir, from, to_dir, to, flags);
      }});
    }
    if (!leases_available(folder)) GTEST_SKIP() << "no leases on " << folder;
    TempDir disk;
    const std::string content(3 << 20, 'f');
    const fs::path source = folder / "report.pdf";
    write_file(source, content);
    LateWriter late(folder, source, false);
    set_move_step_hook([&](MoveStep step) { late.at(step); });
    auto r = move_file(source, disk / "Filed.pdf");
    set_move_step_hook(nullptr);
    set_rename_calls({});
    late.finish();

    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->kind, MoveOutcome::Kind::MovedWritesKept);
    EXPECT_EQ(r->path, disk / "Filed.pdf");
    EXPECT_EQ(r->kept, disk / "Filed (2).pdf");
    EXPECT_TRUE(names_in(folder).empty());
    EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"Filed (2).pdf", "Filed.pdf"}));
    EXPECT_TRUE(read_file(disk / "Filed.pdf") == content);
    EXPECT_TRUE(read_file(disk / "Filed (2).pdf") == content + "more and more");
  }
}

TEST(MoveFile, AcrossFileSystemsAKillDuringTheCopyBackLosesNoVersionAndShowsNoPartialFile) {
  // Killed while the late writer's version is being copied back: the copy
  // is still hidden and partial, and settling the move removes it and leaves
  // the placed copy alone. Killed once that copy is whole and synced, before
  // it has its visible name: it is the newest version, and settling gives it
  // the source's name (a free one beside it when a save took that), the
  // placed copy staying too; where the source's drive was full and the copy
  // went beside the placed one, it gets a free name there (the placed copy's
  // own when that is gone).
  struct Case {
    const char* what;
    MoveStep step;
    bool save_takes_the_name;
    bool source_full;  // its folder takes no visible name: the copy goes beside the target
    bool placed_gone;  // the placed copy was removed before the recovery
    MoveSettled::Place place;
    std::vector<std::string> source_names;
    std::vector<std::string> target_names;
    std::string written;  // where what the program wrote is, if kept
  };
  const std::vector<std::string> filed{"Filed.pdf"};
  const Case cases[] = {
      {"during the copy", MoveStep::CopyingBack, false, false, false, MoveSettled::Place::To, {}, filed, ""},
      {"once it is synced",
       MoveStep::CopiedBack,
       false,
       false,
       false,
       MoveSettled::Place::From,
       {"report.pdf"},
       filed,
       "report.pdf"},
      {"once it is synced, a save taking the name",
       MoveStep::CopiedBack,
       true,
       false,
       false,
       MoveSettled::Place::From,
       {"report (2).pdf", "report.pdf"},
       filed,
       "report (2).pdf"},
      {"once it is synced beside the target",
       MoveStep::CopiedBack,
       false,
       true,
       false,
       MoveSettled::Place::To,
       {},
       {"Filed (2).pdf", "Filed.pdf"},
       "Filed (2).pdf"},
      {"once it is synced beside a target removed since",
       MoveStep::CopiedBack,
       false,
       true,
       true,
       MoveSettled::Place::To,
       {},
       filed,
       "Filed.pdf"},
  };
  const std::string content(3 << 20, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir disk;
    ShmDir shm;
    if (!leases_available(shm.path())) GTEST_SKIP() << "no leases on " << shm.path();
    const fs::path source = shm / "report.pdf";
    const fs::path target = disk / "Filed.pdf";
    write_file(source, content);
    const FileFacts recorded = read_file_facts(source);
    struct stat shm_folder {};
    ASSERT_EQ(::stat(shm.path().c_str(), &shm_folder), 0);
    ASSERT_TRUE(test::killed_at_move_step(c.step, [&] {
      if (c.source_full)
        set_rename_calls({.renameat2 =
                              [dev = shm_folder.st_dev](int from_dir, const char* from, int to_dir,
                                                        const char* to, unsigned flags) {
                                struct stat in {};
                                if (to[0] != '.' && ::fstat(to_dir, &in) == 0 && in.st_dev == dev) {
                                  errno = ENOSPC;
                                  return -1;
                                }
                                return ::renameat2(from_dir, from, to_dir, to, flags);
                              },
                          .linkat = {}});
      LateWriter late(shm.path(), source, c.save_takes_the_name);
      // Where the source's drive is full, the copy back that counts is the
      // second, beside the target.
      int reached = 0;
      set_move_step_hook([&](MoveStep step) {
        late.at(step);
        if (step == c.step && ++reached == (c.source_full ? 2 : 1)) ::kill(::getpid(), SIGKILL);
      });
      (void)move_file(source, target);
    })) << "the step was never reached";
    for (const std::string& name : names_in(shm.path()))
      if (name != "report.pdf" || !c.save_takes_the_name) EXPECT_TRUE(name.starts_with(".tarnel-")) << name;
    if (c.placed_gone) fs::remove(target);

    const MoveSettled settled = settle_move(source, target, recorded);
    EXPECT_EQ(settled.place, c.place);
    EXPECT_EQ(names_in(shm.path()), c.source_names);
    EXPECT_EQ(names_in(disk.path()), c.target_names);
    if (!c.placed_gone) EXPECT_TRUE(read_file(target) == content);
    if (!c.written.empty()) {
      const fs::path written = (c.source_full ? disk.path() : shm.path()) / c.written;
      // Beside a placed copy that is there, the document is the moved one.
      EXPECT_EQ(settled.path, c.source_full && !c.placed_gone ? target : written);
      EXPECT_TRUE(read_file(written) == content + "more and more");
    }
    if (c.save_takes_the_name) {
      EXPECT_EQ(read_file(source), "the user's save");
    }
  }
}

// The device of the folder that `name` (relative to `dirfd`) is in.
dev_t folder_device(int dirfd, const char* name) {
  const std::string path(name);
  const size_t slash = path.rfind('/');
  struct stat st {};
  if (slash == std::string::npos) {
    if (dirfd == AT_FDCWD ? ::stat(".", &st) : ::fstat(dirfd, &st)) return 0;
  } else if (::fstatat(dirfd, path.substr(0, slash == 0 ? 1 : slash).c_str(), &st, 0) != 0) {
    return 0;
  }
  return st.st_dev;
}

// For as long as it lives, the file system of `folder` answers as some FUSE
// mounts do: RENAME_NOREPLACE is refused with EINVAL, hard links with EPERM.
class WithoutNoReplaceRenames {
 public:
  explicit WithoutNoReplaceRenames(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throw std::runtime_error("stat");
    const dev_t dev = st.st_dev;
    set_rename_calls(RenameCalls{
        .renameat2 =
            [dev](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
              const dev_t a = folder_device(from_dir, from);
              if (a != folder_device(to_dir, to)) {
                errno = EXDEV;
                return -1;
              }
              if (a == dev && flags != 0) {
                errno = EINVAL;
                return -1;
              }
              return ::renameat2(from_dir, from, to_dir, to, flags);
            },
        .linkat =
            [dev](int from_dir, const char* from, int to_dir, const char* to, int flags) {
              if (folder_device(from_dir, from) == dev) {
                errno = EPERM;
                return -1;
              }
              return ::linkat(from_dir, from, to_dir, to, flags);
            },
    });
  }
  ~WithoutNoReplaceRenames() { set_rename_calls({}); }
};

TEST(MoveFile, AcrossFileSystemsTheWayBackWorksWhereverTheSetAsideDid) {
  // The last check fails once the source is set aside (its time changed):
  // the source gets its name back, or a free name beside it when a new file
  // took its name meanwhile; also where the source's file system offers
  // neither RENAME_NOREPLACE nor hard links, and the set-aside was a plain
  // rename to a free hidden name.
  struct Case {
    const char* what;
    bool fuse_like;
    bool changed;     // the last check fails
    bool name_taken;  // a new file at the source's name meanwhile
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"renames: name free", false, true, false, {"notes.txt"}},
      {"renames: name taken", false, true, true, {"notes (2).txt", "notes.txt"}},
      {"no renames: name free", true, true, false, {"notes.txt"}},
      {"no renames: name taken", true, true, true, {"notes (2).txt", "notes.txt"}},
      {"no renames: the move goes through", true, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir disk;
    ShmDir shm;
    const fs::path source = shm / "notes.txt";
    write_file(source, "the document");
    const auto id = file_identity(source);
    std::optional<WithoutNoReplaceRenames> fuse;
    if (c.fuse_like) fuse.emplace(shm.path());
    Result<MoveOutcome> r = AppError::invalid("not run");
    {
      AtMoveStep at(MoveStep::SetAside, [&] {
        if (c.name_taken) write_file(source, "a new file");
        if (!c.changed) return;
        for (const std::string& name : names_in(shm.path())) {
          const struct timespec times[2] = {{UTIME_OMIT, UTIME_OMIT}, {1500000000, 0}};
          if (name.starts_with(".tarnel-moving-")) {
            EXPECT_EQ(::utimensat(AT_FDCWD, (shm / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
          }
        }
      });
      r = move_file(source, disk / "Notes.txt");
    }
    fuse.reset();

    EXPECT_EQ(names_in(shm.path()), c.names);
    if (!c.changed) {
      ASSERT_TRUE(r) << r.error().debug();
      EXPECT_EQ(read_file(disk / "Notes.txt"), "the document");
      continue;
    }
    const fs::path back = shm / c.names.front();
    EXPECT_TRUE(given_back_at(r, back));
    EXPECT_EQ(read_file(back), "the document");
    struct stat st {};
    EXPECT_EQ(::stat(back.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000) << "the version that was set aside, times and all";
    // Renamed back, the file keeps its identity; copied back, it is a new one.
    EXPECT_EQ(file_identity(back) == id, !c.fuse_like);
    if (c.name_taken) {
      EXPECT_EQ(read_file(source), "a new file");
    }
    EXPECT_TRUE(names_in(disk.path()).empty());
  }
}

TEST(MoveFile, ALongNameWhosePlaceWasTakenComesBackUnderAFittedNumberedName) {
  // The way back numbers a name as the free-name search does: the stem is
  // cut between characters so that "stem (2).ext" fits 255 bytes, at the
  // move and at the start-up settlement alike.
  for (const size_t length : {size_t{250}, size_t{254}}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'a') + ".pdf";
    for (const bool at_start : {false, true}) {
      SCOPED_TRACE(at_start ? "settled at start" : "at the move");
      TempDir disk;
      ShmDir shm;
      const fs::path source = shm / name;
      write_file(source, "the document");
      Result<MoveOutcome> r = AppError::invalid("not run");
      if (at_start) {
        ASSERT_TRUE(test::killed_at_move_step(MoveStep::SetAside,
                                              [&] { (void)move_file(source, disk / "Filed.pdf"); }));
        fs::remove(disk / "Filed.pdf");
        write_file(source, "a new file");
        (void)settle_set_aside(source, disk / "Filed.pdf");
      } else {
        AtMoveStep at(MoveStep::SetAside, [&] {
          write_file(source, "a new file");
          for (const std::string& entry : names_in(shm.path())) {
            const struct timespec times[2] = {{UTIME_OMIT, UTIME_OMIT}, {1500000000, 0}};
            if (entry.starts_with(".tarnel-moving-"))
              EXPECT_EQ(::utimensat(AT_FDCWD, (shm / entry).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
          }
        });
        r = move_file(source, disk / "Filed.pdf");
      }
      const auto names = names_in(shm.path());
      ASSERT_EQ(names.size(), 2u);
      const std::string& back = names[0] == name ? names[1] : names[0];
      EXPECT_FALSE(back.starts_with(".")) << back;
      EXPECT_TRUE(back.ends_with(" (2).pdf")) << back;
      if (!at_start) {
        EXPECT_TRUE(given_back_at(r, shm / back));
      }
      EXPECT_LE(back.size(), 255u);
      EXPECT_EQ(back.substr(0, 240), name.substr(0, 240));
      EXPECT_EQ(read_file(shm / back), "the document");
      EXPECT_EQ(read_file(source), "a new file");
    }
  }
}

TEST(MoveFile, TemporariesOfAKilledMoveAreFoundFromItsTarget) {
  TempDir disk;
  ShmDir shm;
  write_file(shm / "big.pdf", std::string(64 << 20, 'b'));
  const fs::path target = disk / "Filed.pdf";
  if (!test::killed_after_first_creation(disk.path(), [&] { (void)move_file(shm / "big.pdf", target); }))
    GTEST_SKIP() << "the move ended before it could be killed";
  const auto left = names_in(disk.path());
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].starts_with(".tarnel-move-")) << left[0];

  // Someone else's files, and a temporary of a move to another name, stay.
  write_file(disk / ".tarnel-move-notes", "theirs");
  write_file(disk / "Filed.pdf.txt", "theirs");
  if (!test::killed_after_first_creation(disk.path(),
                                         [&] { (void)move_file(shm / "big.pdf", disk / "Other.pdf"); }))
    GTEST_SKIP() << "the second move ended before it could be killed";

  EXPECT_EQ(remove_move_temporaries(target), 1);
  EXPECT_EQ(read_file(shm / "big.pdf"), std::string(64 << 20, 'b'));
  auto kept = names_in(disk.path());
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(kept[0].starts_with(".tarnel-move-")) << "the move to Other.pdf";
  EXPECT_EQ(kept[1], ".tarnel-move-notes");
  EXPECT_EQ(kept[2], "Filed.pdf.txt");
  EXPECT_EQ(remove_move_temporaries(disk / "Other.pdf"), 1);
  EXPECT_EQ(remove_move_temporaries(target), 0);
}

TEST(MoveFile, AcrossFileSystemsFailuresLeaveTheSource) {
  TempDir disk;
  ShmDir shm;
  write_file(shm / "doc.txt", "keep me");
  // Target folder missing.
  auto r = move_file(shm / "doc.txt", disk / "missing" / "doc.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_code(), ENOENT);
  // A link is not copied as the file it points to.
  fs::create_symlink(shm / "doc.txt", shm / "link");
  r = move_file(shm / "link", disk / "link");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_code(), EXDEV);
  EXPECT_FALSE(fs::exists(fs::symlink_status(disk / "link")));
  EXPECT_EQ(read_file(shm / "doc.txt"), "keep me");
  EXPECT_TRUE(names_in(disk.path()).empty());
  // Missing source.
  r = move_file(shm / "gone.txt", disk / "gone.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
}

TEST(FilesHaveSameContent, Table) {
  TempDir dir;
  std::string big(200000, 'x');
  write_file(dir / "a", big);
  write_file(dir / "same", big);
  write_file(dir / "last-byte", big.substr(0, big.size() - 1) + "y");
  write_file(dir / "shorter", big.substr(1));
  write_file(dir / "empty1", "");
  write_file(dir / "empty2", "");
  fs::create_symlink(dir / "a", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  const std::tuple<const char*, const char*, bool> cases[] = {
      {"a", "same", true},  {"a", "last-byte", false}, {"a", "shorter", false}, {"empty1", "empty2", true},
      {"a", "link", false}, {"a", "folder", false},    {"a", "fifo", false},    {"a", "a", true},
  };
  for (const auto& [a, b, want] : cases) {
    auto r = files_have_same_content(dir / a, dir / b);
    ASSERT_TRUE(r) << a << " vs " << b << ": " << r.error().debug();
    EXPECT_EQ(*r, want) << a << " vs " << b;
  }
  auto missing = files_have_same_content(dir / "a", dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code(), ENOENT);
  EXPECT_FALSE(files_have_same_content(dir / "none", dir / "a"));
}

}  // namespace
}  // namespace tarnel::platform
