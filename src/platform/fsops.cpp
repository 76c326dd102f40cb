// Moving users' files without ever replacing one (the move itself: within a
// file system one no-replace rename, across file systems a copy placed under
// a read lease and then the source set aside under a name of its own and
// removed), and recognising a second copy of a file by its bytes. The other
// parts of the move live in the move_*.cpp rooms beside this file
// (move_parts.h).
#include "platform/fsops.h"

#include <fcntl.h>
#include <stdio.h>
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
#include "common/quoted.h"
#include "common/utf8.h"
#include "platform/file_lease.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/move_parts.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace fs = std::filesystem;
using namespace move_parts;

namespace move_parts {

// Renames `name` in `dirfd` to a free name random_name(prefix) makes.
Result<std::string> hide(int dirfd, const std::string& name, std::string_view prefix) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    TRY_ASSIGN(std::string aside, random_name(prefix));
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

Result<std::string> set_aside(int dirfd, const std::string& name) {
  return hide(dirfd, name, set_aside_prefix(name));
}

}  // namespace move_parts

namespace {

MoveOutcome moved_to(const fs::path& to) {
  return {MoveOutcome::Kind::Moved, to, {}, std::nullopt};
}

// Not moved: the document is at `path` beside the source, for the reason `why`.
MoveOutcome given_back(fs::path path, AppError why) {
  return {MoveOutcome::Kind::GivenBack, std::move(path), {}, std::move(why)};
}

Result<MoveOutcome> move_across_devices(const fs::path& from, const fs::path& to) {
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
  const auto let_go = [&](auto answer) {
    lease.reset();
    return answer;
  };
  // The source changed before anything was done to it: it is where it was.
  const auto unchanged_source = [&] { return given_back(from, changed_while_moved()); };
  const int flags = ::fcntl(in, F_GETFL);
  if (flags < 0 || ::fcntl(in, F_SETFL, flags & ~O_NONBLOCK) != 0) return last_os_error();

  const fs::path folder = folder_of(to);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return last_os_error();
  UniqueFd dirfd(dir);
  const std::string final_name = to.filename().string();
  TRY_ASSIGN(TempCopy temp, create_temp(dir, final_name));

  TRY_ASSIGN(const bool whole, copy_blocks(in, temp.fd(), &*lease));
  if (!whole) return let_go(unchanged_source());
  reached(MoveStep::Copied);
  // A file still being written would lose what comes after the copy once
  // the source is removed; checked here, before the copy is placed, and
  // again just before the source goes.
  if (!names_opened_file(AT_FDCWD, from.c_str(), opened) || !content_unchanged(in, opened, *lease))
    return let_go(unchanged_source());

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
  if (!synced_unchanged) return let_go(unchanged_source());
  struct stat copy {};
  if (::fstat(temp.fd(), &copy) != 0) return last_os_error();
  if (temp.close_file() != 0) return last_os_error();

  if (int err = rename_no_replace(dir, temp.name().c_str(), dir, final_name.c_str()); err != 0)
    return os_error(err);
  temp.placed();

  // The source stays, so the copy goes: never two live copies of a document
  // after a failed move. Only our own file is removed.
  const auto take_back_copy = [&](auto answer) {
    if (names_opened_file(dir, final_name.c_str(), copy)) {
      ::unlinkat(dir, final_name.c_str(), 0);
      sync_folder(dir, folder);
    }
    return answer;
  };
  const auto sync_target_folder = [&]() -> Result<void> {
    sync_folder(dir, folder);
    return {};
  };
  auto placed_unchanged = without_lease(lease, in, sync_target_folder);
  if (!placed_unchanged) return take_back_copy(let_go(std::move(placed_unchanged).error()));
  if (!*placed_unchanged) return take_back_copy(let_go(unchanged_source()));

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
  // one beside it when a save took its name meanwhile; the answer says where
  // it is, so that whoever asked records that path.
  const auto put_back = [&](AppError why) {
    auto back = give_back(from_dir, source_folder, *aside, source_name);
    if (!back) {
      fsops_log()->error("{} could not get its name back ({}); it stays as {}", from, back.error(),
                         source_folder / *aside);
      return given_back(source_folder / *aside, std::move(why));
    }
    if (*back != source_name)
      fsops_log()->warn("{} was taken while the file was being moved; the file is back as {}", from,
                        source_folder / *back);
    return given_back(source_folder / *back, std::move(why));
  };
  reached(MoveStep::SetAside);
  if (!names_opened_file(from_dir, aside->c_str(), opened) || !content_unchanged(in, opened, *lease)) {
    lease.reset();
    return take_back_copy(put_back(changed_while_moved()));
  }
  if (::unlinkat(from_dir, aside->c_str(), 0) != 0) {
    const int err = errno;
    lease.reset();
    return take_back_copy(put_back(os_error(err)));
  }

  // A writer that found the source by its name before it was set aside and
  // reached the lease only after the last check writes into the file this
  // move still holds open, which has no name any more. Its bytes are kept:
  // once it has closed the file, a copy goes back under the source's name
  // (or a free one beside it), the placed copy goes, and the move is refused
  // as for any source that changed. When the source's side cannot take the
  // copy (a nearly full stick), it goes beside the placed copy under a free
  // numbered name instead and the move stands, both versions kept. The move
  // never ends in success while what the program wrote is gone.
  const auto keep_what_was_written = [&]() -> MoveOutcome {
    lease.reset();
    auto given = copy_back(from_dir, source_folder, source_name, in);
    if (given) {
      fsops_log()->warn(
          "a program opened {} for writing as it was moved; the file is back as {} with what it wrote", from,
          source_folder / *given);
      return take_back_copy(given_back(source_folder / *given, changed_while_moved()));
    }
    auto beside = copy_back(dir, folder, final_name, in);
    if (beside) {
      fsops_log()->warn(
          "a program opened {} for writing as it was moved; what it wrote could not go back there ({}) and "
          "is kept as {} beside the moved file",
          from, given.error(), folder / *beside);
      return {MoveOutcome::Kind::MovedWritesKept, to, folder / *beside, std::nullopt};
    }
    fsops_log()->error(
        "a program opened {} for writing as it was moved; what it wrote could not be kept: {}; {}", from,
        given.error(), beside.error());
    return {MoveOutcome::Kind::MovedWritesLost, to, {}, std::move(given).error()};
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
  return moved_to(to);
}

}  // namespace

Result<MoveOutcome> move_file(const fs::path& from, const fs::path& to) {
  if (int err = rename_no_replace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()); err != 0) {
    if (err == EXDEV) return move_across_devices(from, to);
    return os_error(err);
  }
  sync_folder(folder_of(to));
  if (folder_of(from) != folder_of(to)) sync_folder(folder_of(from));
  return moved_to(to);
}

std::string writes_lost_text(const MoveOutcome& outcome) {
  return fmt::format(
      "the file was moved to {}, but what a program wrote to it meanwhile could not be kept: {}",
      outcome.path.string(), outcome.why ? outcome.why->display() : std::string("unknown"));
}

bool is_changed_while_moved(const AppError& error) {
  return error.cause() == AppError::Cause::ChangedWhileMoved;
}

bool is_already_exists(const AppError& error) {
  return error.kind() == AppError::Kind::Io && error.os_code() == EEXIST;
}

std::string writes_kept_text(const MoveOutcome& outcome) {
  return fmt::format("A program wrote to {} as it was moved; what it wrote is kept beside it as {}.",
                     quoted_value(path_text_lossy(outcome.path.filename())),
                     quoted_value(path_text_lossy(outcome.kept.filename())));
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
