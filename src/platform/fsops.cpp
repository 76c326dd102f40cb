#include "platform/fsops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/file_lease.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace fs = std::filesystem;

namespace {

auto fsops_log() {
  return log::get("tarnel_lib::fsops");
}

fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Makes a rename or unlink in `folder` durable. A failure is only logged: the
// directory change has happened and callers must not think otherwise.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0)
    fsops_log()->warn("couldn't sync the folder {}: {}", folder.string(), os_error_text(errno));
  if (fd >= 0) ::close(fd);
}

void sync_folder(int dirfd, const fs::path& folder) {
  if (::fsync(dirfd) != 0)
    fsops_log()->warn("couldn't sync the folder {}: {}", folder.string(), os_error_text(errno));
}

RenameCalls& rename_calls() {
  static RenameCalls calls;
  return calls;
}

int call_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (const auto& call = rename_calls().renameat2) return call(from_dir, from, to_dir, to, flags);
  return ::renameat2(from_dir, from, to_dir, to, flags);
}

int call_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (const auto& call = rename_calls().linkat) return call(from_dir, from, to_dir, to, flags);
  return ::linkat(from_dir, from, to_dir, to, flags);
}

// For file systems without RENAME_NOREPLACE: link(2) fails on an existing
// target just the same, and the old name is then dropped. Returns 0 or errno.
int link_then_unlink(int from_dir, const char* from, int to_dir, const char* to) {
  if (call_linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  if (::unlinkat(from_dir, from, 0) != 0) {
    const int err = errno;
    ::unlinkat(to_dir, to, 0);  // the link we just made; the file keeps its old name
    return err;
  }
  return 0;
}

// renameat2 with RENAME_NOREPLACE; where the file system does not offer it
// (EINVAL), a hard link does the same job. Returns 0 or errno; EINVAL or
// ENOSYS when the file system offers neither (see no_replace_unsupported).
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
  if (call_renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  const int link_err = link_then_unlink(from_dir, from, to_dir, to);
  if (link_err == 0 || link_err == EEXIST) return link_err;
  return err;
}

bool no_replace_unsupported(int err) {
  return err == EINVAL || err == ENOSYS;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr std::string_view kMoveTempPrefix = ".tarnel-move-";
constexpr std::string_view kSetAsidePrefix = ".tarnel-moving-";

// The temporary copy in the target folder; removed unless it was placed.
class TempCopy {
 public:
  TempCopy(int dirfd, std::string name, int fd) : dirfd_(dirfd), name_(std::move(name)), fd_(fd) {}
  TempCopy(TempCopy&& other) noexcept
      : dirfd_(other.dirfd_), name_(std::move(other.name_)), fd_(other.fd_), placed_(other.placed_) {
    other.fd_ = -1;
    other.placed_ = true;  // the moved-from object owns nothing
  }
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;
  TempCopy& operator=(TempCopy&&) = delete;
  ~TempCopy() {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) ::unlinkat(dirfd_, name_.c_str(), 0);
  }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  int close_file() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void placed() { placed_ = true; }

 private:
  int dirfd_;
  std::string name_;
  int fd_;
  bool placed_ = false;
};

// The hidden files of a move are named after the file they stand for (the
// target for its temporary copy, the source for the source set aside): the
// folder watcher and file managers pass them by, and the start-up recovery
// finds the ones an interrupted move left from the job's paths alone. FNV-1a
// gives a fixed-length tag for a name of any length and any bytes.
std::string tagged_prefix(std::string_view prefix, std::string_view name) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ULL;
  return fmt::format("{}{:016x}-", prefix, hash);
}

std::string temp_prefix(std::string_view final_name) {
  return tagged_prefix(kMoveTempPrefix, final_name);
}

std::string set_aside_prefix(std::string_view source_name) {
  return tagged_prefix(kSetAsidePrefix, source_name);
}

// A name made by random_name(prefix): the prefix, then 16 hex digits.
bool is_random_name(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix) && name.size() == prefix.size() + 16 &&
         name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string_view::npos;
}

Result<std::string> random_name(std::string_view prefix) {
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != sizeof random) return last_os_error();
  return fmt::format("{}{:016x}", prefix, random);
}

Result<TempCopy> create_temp(int dirfd, std::string_view final_name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    TRY_ASSIGN(std::string name, random_name(temp_prefix(final_name)));
    int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return TempCopy(dirfd, std::move(name), fd);
    if (errno != EEXIST) return last_os_error();
  }
  return os_error(EEXIST);
}

// True when the file open as `fd` has the size and modification time it had
// when the copy began, and no one opened it for writing since.
bool content_unchanged(int fd, const struct stat& opened, const ReadLease& lease) {
  struct stat now {};
  if (::fstat(fd, &now) != 0 || lease.broken()) return false;
  return now.st_size == opened.st_size && now.st_mtim.tv_sec == opened.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec;
}

// True when `name` in `dirfd` holds the file that was opened.
bool names_opened_file(int dirfd, const char* name, const struct stat& opened) {
  struct stat named {};
  return ::fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, opened);
}

constexpr std::string_view kChangedWhileMoved = "the file changed while it was being moved (os error 16)";

AppError changed_while_moved() {
  return AppError::io(std::string(kChangedWhileMoved), EBUSY);
}

std::function<void(MoveStep)>& move_step_hook() {
  static std::function<void(MoveStep)> hook;
  return hook;
}

void reached(MoveStep step) {
  if (const auto& hook = move_step_hook()) hook(step);
}

constexpr size_t kCopyBlock = 1 << 20;

// Copies the whole file open as `in` into `out`, which is empty and at its
// start, block by block. Each block is sent to the disk as soon as it is
// written and the one before is waited for: the copy reaches the disk as it
// is made, dirty pages never pile up, and the fsync that ends it has little
// left to write. The lease, when one is given, is looked at before every
// block; when it broke the copy stops at once (false), so that the program
// that broke it by opening the file for writing waits about one block's
// time at most.
Result<bool> copy_blocks(int in, int out, const ReadLease* lease) {
  std::vector<char> buffer(kCopyBlock);
  off_t done = 0, previous = 0;
  while (true) {
    if (lease && lease->broken()) return false;
    const ssize_t n = ::pread(in, buffer.data(), buffer.size(), done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) return true;
    TRY(write_all(out, std::string_view(buffer.data(), static_cast<size_t>(n))));
    // A file system that cannot start its writeback early loses only the
    // head start: the final fsync still writes everything and reports any
    // failure of these writes.
    (void)::sync_file_range(out, done, n, SYNC_FILE_RANGE_WRITE);
    if (done > previous)
      (void)::sync_file_range(
          out, previous, done - previous,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    previous = done;
    done += n;
  }
}

// How long a copy given back waits for a program to finish writing the file
// (an append takes milliseconds, an editor's save in place a moment). One
// that keeps it open longer, a program logging into it, is waited for no
// more: the copy takes what the file holds by then.
constexpr auto kWriterPatience = std::chrono::seconds(60);

// Waits until nobody has the file open as `fd` for writing, and returns a
// read lease taken at that moment: the kernel refuses one while any
// descriptor is open for writing, which is how the end of a write is seen,
// and while it is held an open for writing breaks it. Where leases are
// unavailable the lease holds none and there is nothing to wait for. None
// when a writer kept the file open past kWriterPatience.
std::optional<ReadLease> lease_once_written(int fd) {
  const auto give_up = std::chrono::steady_clock::now() + kWriterPatience;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    auto lease = ReadLease::take(fd);
    if (lease.ok()) return std::move(*lease);
    if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Runs `step`, one that waits for the disk (an fsync, a folder sync), with
// the lease let go, so that a program opening the file meanwhile does not
// wait for the disk as well, then takes the lease again. False when someone
// opened the file for writing meanwhile: it is still open for writing (the
// kernel refuses the lease), or its size or times moved (a write changes
// the change time, which no program can set back). Without a lease to begin
// with there is nothing to let go of, and `step` just runs.
Result<bool> without_lease(std::optional<ReadLease>& lease, int fd,
                           const std::function<Result<void>()>& step) {
  if (!lease || !lease->held()) {
    TRY(step());
    return true;
  }
  struct stat before {};
  if (lease->broken() || ::fstat(fd, &before) != 0) return false;
  lease.reset();
  TRY(step());
  auto again = ReadLease::take(fd);
  if (!again.ok() || !again->held()) return false;
  lease.emplace(std::move(*again));
  struct stat after {};
  return ::fstat(fd, &after) == 0 && after.st_size == before.st_size &&
         after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
         after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

// The names a document given back may take: its own, then "stem (2).ext",
// "stem (3).ext" and so on, as a second copy beside it is named.
constexpr int kNumberedNames = 99;
constexpr int kCopyAttempts = 8;

std::string numbered_name(const std::string& name, int n) {
  if (n == 1) return name;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{} ({})", name, n);
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

// Copies the file open as `fd` (a source whose name is gone, or one set
// aside) into a new file in `dirfd`: `name`, or the first free numbered name
// beside it when that one is taken, so that both versions stay. The file is
// made with O_EXCL, so nothing is ever replaced, on any file system. It waits
// first for a program writing to the file to close it, so that what it wrote
// is in the copy; one that opens it for writing during the copy is let go at
// once and the copy is made again once it is done. Mode, owner where allowed,
// and times are kept; the copy is synced. Returns the name it was given.
Result<std::string> copy_back(int dirfd, const fs::path& folder, const std::string& name, int fd) {
  std::optional<ReadLease> lease = lease_once_written(fd);
  std::string given;
  UniqueFd out;
  for (int n = 1; n <= kNumberedNames && !out.valid(); ++n) {
    given = numbered_name(name, n);
    const int made =
        ::openat(dirfd, given.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) {
      out = UniqueFd(made);
    } else if (errno != EEXIST) {
      return last_os_error();
    }
  }
  if (!out.valid()) return os_error(EEXIST);
  struct stat made {};
  if (::fstat(out.get(), &made) != 0) return last_os_error();

  // Mode, owner where allowed, and times of the file as it is now.
  const auto keep_attributes = [&]() -> Result<void> {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_os_error();
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return last_os_error();
    if (::fchown(out.get(), st.st_uid, st.st_gid) != 0 && errno != EPERM) return last_os_error();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) return last_os_error();
    return {};
  };
  const auto sync_copy = [&]() -> Result<void> {
    if (::fsync(out.get()) != 0) return last_os_error();
    return {};
  };
  auto copied = [&]() -> Result<void> {
    for (int attempt = 1;; ++attempt) {
      if (!lease)
        fsops_log()->warn(
            "{} is still open for writing after {} s; what is written to it from now on is not kept",
            (folder / name).string(), kWriterPatience.count());
      // A program that comes back to the file again and again is waited for
      // a few times; the last copy then takes what is there.
      const bool last = !lease || attempt == kCopyAttempts;
      if (::ftruncate(out.get(), 0) != 0 || ::lseek(out.get(), 0, SEEK_SET) != 0) return last_os_error();
      TRY_ASSIGN(const bool whole, copy_blocks(fd, out.get(), last ? nullptr : &*lease));
      if (whole) {
        TRY(keep_attributes());
        if (last) return sync_copy();
        TRY_ASSIGN(const bool unchanged, without_lease(lease, fd, sync_copy));
        if (unchanged) return {};
      }
      // A writer came: it goes on now, and the copy waits for it to finish.
      lease.reset();
      if (auto next = lease_once_written(fd)) lease.emplace(std::move(*next));
    }
  }();
  if (copied.ok() && ::close(out.release()) != 0) copied = last_os_error();
  if (!copied.ok()) {
    // Only our own, unfinished file goes; the document is still whole where
    // it was.
    if (names_opened_file(dirfd, given.c_str(), made)) ::unlinkat(dirfd, given.c_str(), 0);
    return std::move(copied).error();
  }
  sync_folder(folder);
  return given;
}

// The way back of a source set aside as `hidden` in `dirfd`: it gets a
// visible name again, `name`, or the first free numbered name beside it when
// that one is taken (a save landed there meanwhile), so that both versions
// stay. Nothing is ever replaced. Where the file system offers neither
// RENAME_NOREPLACE nor hard links no rename can promise that, so the file is
// copied into a new one made with O_EXCL instead, and the hidden name goes
// once the copy is on the disk. Returns the name it has now.
Result<std::string> give_back(int dirfd, const fs::path& folder, const std::string& hidden,
                              const std::string& name) {
  for (int n = 1; n <= kNumberedNames; ++n) {
    const std::string candidate = numbered_name(name, n);
    const int err = rename_no_replace(dirfd, hidden.c_str(), dirfd, candidate.c_str());
    if (err == 0) {
      sync_folder(folder);
      return candidate;
    }
    if (no_replace_unsupported(err)) break;
    if (err != EEXIST) return os_error(err);
    if (n == kNumberedNames) return os_error(EEXIST);
  }
  const int fd = ::openat(dirfd, hidden.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return last_os_error();
  UniqueFd file(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return last_os_error();
  if (!S_ISREG(opened.st_mode)) return os_error(EINVAL);
  TRY_ASSIGN(std::string given, copy_back(dirfd, folder, name, fd));
  if (names_opened_file(dirfd, hidden.c_str(), opened)) {
    if (::unlinkat(dirfd, hidden.c_str(), 0) == 0) {
      sync_folder(folder);
    } else {
      fsops_log()->warn("{} is back as {}, and its hidden copy {} could not be removed: {}",
                        (folder / name).string(), given, hidden, os_error_text(errno));
    }
  }
  return given;
}

// The source's name while the move ends: hidden, free (a save by rename to
// the source's own name then lands on a free name), and named after the
// source, so that the start-up recovery finds it should the move be cut off.
Result<std::string> set_aside(int dirfd, const std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    TRY_ASSIGN(std::string aside, random_name(set_aside_prefix(name)));
    if (call_renameat2(dirfd, name.c_str(), dirfd, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    int err = errno;
    // Without RENAME_NOREPLACE a plain rename does, to a name that is free:
    // a link and an unlink by name could remove a save that lands between.
    if (no_replace_unsupported(err)) {
      struct stat taken {};
      if (::fstatat(dirfd, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
      if (::renameat(dirfd, name.c_str(), dirfd, aside.c_str()) == 0) return aside;
      err = errno;
    }
    if (err != EEXIST) return os_error(err);
  }
  return os_error(EEXIST);
}

Result<void> move_across_devices(const fs::path& from, const fs::path& to) {
  struct stat src {};
  if (::lstat(from.c_str(), &src) != 0) return last_os_error();
  // Only a regular file can be recreated faithfully by copying its bytes.
  if (!S_ISREG(src.st_mode)) return os_error(EXDEV);
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return os_error(EEXIST);
  if (errno != ENOENT) return last_os_error();

  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return last_os_error();
  UniqueFd source(in);
  struct stat opened {};
  if (::fstat(in, &opened) != 0) return last_os_error();
  if (!S_ISREG(opened.st_mode) || !same_file(opened, src)) return os_error(EXDEV);
  // Held to the end: a file someone has open for writing is not moved now,
  // and anyone who opens it for writing from here on breaks the lease, which
  // abandons the move, and waits in the open until the move has let go. The
  // lease is looked at before every copy block and let go of first on the
  // way out, and the syncs run without it (without_lease: an open for writing
  // meanwhile is seen once they are over), so that such a program waits
  // about one block's time at most, and never for the disk.
  std::optional<ReadLease> lease;
  {
    TRY_ASSIGN(ReadLease taken, ReadLease::take(in));
    lease.emplace(std::move(taken));
  }
  const auto let_go = [&](AppError error) {
    lease.reset();
    return error;
  };
  const int flags = ::fcntl(in, F_GETFL);
  if (flags < 0 || ::fcntl(in, F_SETFL, flags & ~O_NONBLOCK) != 0) return last_os_error();

  const fs::path folder = folder_of(to);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return last_os_error();
  UniqueFd dirfd(dir);
  const std::string final_name = to.filename().string();
  TRY_ASSIGN(TempCopy temp, create_temp(dir, final_name));

  TRY_ASSIGN(const bool whole, copy_blocks(in, temp.fd(), &*lease));
  if (!whole) return let_go(changed_while_moved());
  reached(MoveStep::Copied);
  // A file still being written would lose what comes after the copy once
  // the source is removed; checked here, before the copy is placed, and
  // again just before the source goes.
  if (!names_opened_file(AT_FDCWD, from.c_str(), opened) || !content_unchanged(in, opened, *lease))
    return let_go(changed_while_moved());

  if (::fchmod(temp.fd(), opened.st_mode & 07777) != 0) return last_os_error();
  // Keeping the owner needs privileges a user rarely has; the copy then
  // belongs to the user who moves it, as any copy would.
  if (::fchown(temp.fd(), opened.st_uid, opened.st_gid) != 0 && errno != EPERM) return last_os_error();
  const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
  if (::futimens(temp.fd(), times) != 0) return last_os_error();
  TRY_ASSIGN(const bool synced_unchanged, without_lease(lease, in, [&]() -> Result<void> {
               if (::fsync(temp.fd()) != 0) return last_os_error();
               return {};
             }));
  if (!synced_unchanged) return let_go(changed_while_moved());
  struct stat copy {};
  if (::fstat(temp.fd(), &copy) != 0) return last_os_error();
  if (temp.close_file() != 0) return last_os_error();

  if (int err = rename_no_replace(dir, temp.name().c_str(), dir, final_name.c_str()); err != 0)
    return os_error(err);
  temp.placed();

  // The source stays, so the copy goes: never two live copies of a document
  // after a failed move. Only our own file is removed.
  const auto take_back_copy = [&](AppError error) {
    if (names_opened_file(dir, final_name.c_str(), copy)) {
      ::unlinkat(dir, final_name.c_str(), 0);
      sync_folder(dir, folder);
    }
    return error;
  };
  const auto sync_target_folder = [&]() -> Result<void> {
    sync_folder(dir, folder);
    return {};
  };
  auto placed_unchanged = without_lease(lease, in, sync_target_folder);
  if (!placed_unchanged) return take_back_copy(let_go(std::move(placed_unchanged).error()));
  if (!*placed_unchanged) return take_back_copy(let_go(changed_while_moved()));

  // The source is removed under a name of its own: by its own name, a save
  // that an editor renames over it (or any new file there) would be the
  // file removed. Set aside, the name is free for such a save, and what is
  // removed is the very file that was copied.
  const fs::path source_folder = folder_of(from);
  // O_PATH: names are changed in it, nothing is read (it may not be readable).
  int from_dir = ::open(source_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (from_dir < 0) return take_back_copy(let_go(last_os_error()));
  UniqueFd from_dirfd(from_dir);
  const std::string source_name = from.filename().string();
  auto aside = set_aside(from_dir, source_name);
  if (!aside) return take_back_copy(let_go(std::move(aside).error()));
  // Anything that fails from here gives the source its name back, or a free
  // one beside it when a save took its name meanwhile.
  const auto put_back = [&] {
    auto back = give_back(from_dir, source_folder, *aside, source_name);
    if (!back) {
      fsops_log()->error("{} could not get its name back ({}); it stays as {}", from.string(),
                         back.error().display(), (source_folder / *aside).string());
    } else if (*back != source_name) {
      fsops_log()->warn("{} was taken while the file was being moved; the file is back as {}", from.string(),
                        (source_folder / *back).string());
    }
  };
  reached(MoveStep::SetAside);
  if (!names_opened_file(from_dir, aside->c_str(), opened) || !content_unchanged(in, opened, *lease)) {
    lease.reset();
    put_back();
    return take_back_copy(changed_while_moved());
  }
  if (::unlinkat(from_dir, aside->c_str(), 0) != 0) {
    const int err = errno;
    lease.reset();
    put_back();
    return take_back_copy(os_error(err));
  }

  // A writer that found the source by its name before it was set aside and
  // reached the lease only after the last check writes into the file this
  // move still holds open, which has no name any more. Its bytes are kept:
  // once it has closed the file, a copy goes back under the source's name
  // (or a free one beside it), the placed copy goes, and the move is refused
  // as for any source that changed.
  const auto keep_what_was_written = [&]() -> Result<void> {
    lease.reset();
    auto given = copy_back(from_dir, source_folder, source_name, in);
    if (!given) {
      fsops_log()->error(
          "a program opened {} for writing as it was moved; what it wrote could not be kept: {}",
          from.string(), given.error().display());
      return {};
    }
    fsops_log()->warn(
        "a program opened {} for writing as it was moved; the file is back as {} with what it wrote",
        from.string(), (source_folder / *given).string());
    return take_back_copy(changed_while_moved());
  };
  reached(MoveStep::Removed);
  if (lease->broken()) return keep_what_was_written();
  // An open that was under way when the source was removed and comes during
  // the sync finds the file open for writing or changed once it is over.
  auto removed_unchanged = without_lease(lease, in, [&]() -> Result<void> {
    sync_folder(source_folder);
    return {};
  });
  if (!removed_unchanged.ok() || !*removed_unchanged) return keep_what_was_written();
  return {};
}

}  // namespace

Result<void> move_file(const fs::path& from, const fs::path& to) {
  if (int err = rename_no_replace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()); err != 0) {
    if (err == EXDEV) return move_across_devices(from, to);
    return os_error(err);
  }
  sync_folder(folder_of(to));
  if (folder_of(from) != folder_of(to)) sync_folder(folder_of(from));
  return {};
}

int remove_move_temporaries(const fs::path& to) {
  const fs::path folder = folder_of(to);
  const std::string prefix = temp_prefix(to.filename().string());
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_random_name(name, prefix)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  if (removed > 0) sync_folder(folder);
  return removed;
}

SetAsideSettled settle_set_aside(const fs::path& from, const fs::path& to) {
  SetAsideSettled settled;
  const fs::path folder = folder_of(from);
  const std::string source_name = from.filename().string();
  const std::string prefix = set_aside_prefix(source_name);
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    if (is_random_name(name, prefix) && ::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      found.push_back(name);
  }
  if (found.empty()) return settled;
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return settled;
  UniqueFd dirfd(dir);
  for (const std::string& name : found) {
    // The move was complete but for the removal when the placed copy holds
    // these very bytes; anything else (no copy there, a copy that differs)
    // is the document itself, and it is never removed.
    auto same = files_have_same_content(folder / name, to);
    if (same.ok() && *same) {
      if (::unlinkat(dir, name.c_str(), 0) == 0) {
        ++settled.removed;
        sync_folder(folder);
      }
      continue;
    }
    auto back = give_back(dir, folder, name, source_name);
    if (back) {
      settled.restored.push_back(folder / *back);
    } else {
      fsops_log()->error("{} set aside by a move could not get its name back ({}); it stays as {}",
                         from.string(), back.error().display(), (folder / name).string());
    }
  }
  return settled;
}

bool is_changed_while_moved(const AppError& error) {
  return error.kind() == AppError::Kind::Io && error.os_code() == EBUSY &&
         error.message() == kChangedWhileMoved;
}

void set_move_step_hook(std::function<void(MoveStep)> hook) {
  move_step_hook() = std::move(hook);
}

void set_rename_calls(RenameCalls calls) {
  rename_calls() = std::move(calls);
}

bool is_already_exists(const AppError& error) {
  return error.kind() == AppError::Kind::Io && error.os_code() == EEXIST;
}

Result<bool> files_have_same_content(const fs::path& a, const fs::path& b) {
  struct stat sb {};
  if (::lstat(b.c_str(), &sb) != 0) return last_os_error();
  if (!S_ISREG(sb.st_mode)) return false;
  struct stat sa {};
  if (::stat(a.c_str(), &sa) != 0) return last_os_error();
  if (sa.st_size != sb.st_size) return false;

  TRY_ASSIGN(UniqueFd fa, open_regular_file(a));
  TRY_ASSIGN(UniqueFd fb, open_regular_file(b));
  std::vector<char> block_a(65536), block_b(65536);
  while (true) {
    ssize_t n;
    do n = ::read(fa.get(), block_a.data(), block_a.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) return last_os_error();
    if (n == 0) return true;
    size_t got = 0;
    while (got < static_cast<size_t>(n)) {
      ssize_t m = ::read(fb.get(), block_b.data() + got, static_cast<size_t>(n) - got);
      if (m < 0) {
        if (errno == EINTR) continue;
        return last_os_error();
      }
      if (m == 0) return AppError::io("failed to fill whole buffer");
      got += static_cast<size_t>(m);
    }
    if (std::memcmp(block_a.data(), block_b.data(), static_cast<size_t>(n)) != 0) return false;
  }
}

}  // namespace tarnel::platform
