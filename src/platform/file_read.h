// Reading outside files safely. Every read of a user's file goes through here:
// only regular files are opened (a FIFO would block the reader forever, a
// device could be endless), never through a link (the pipeline refuses links
// when it screens a file, and one swapped in afterwards must not lead the
// read elsewhere), the open never blocks, and what was opened is compared
// (device and inode) with what was checked, so a file replaced between the
// check and the open is refused too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace tarnel::platform {

// An open file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership (for a library that closes the descriptor itself).
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// Opens `path` for reading. What its last component names must be a regular
// file itself, not a link to one: anything else is refused, as an Io error of
// EINVAL ("Invalid argument (os error 22)"), or ELOOP for a link that appeared
// during the open; other failures carry the system's own error. Links among
// the folders above it are followed.
// The descriptor is O_CLOEXEC and blocking reads work (O_NONBLOCK is cleared
// after the open, which only needed it to not hang on a FIFO).
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);

// Reads from `fd`'s current position until `limit` bytes were read or the file
// ends; interrupted reads are retried. Never reads past `limit`.
Result<std::string> read_up_to(int fd, uint64_t limit);

// The first `count` bytes of the file at `path` (fewer when it is shorter),
// or the I/O error of opening or reading it.
Result<std::string> read_file_head(const std::filesystem::path& path, uint64_t count);

// The last `count` bytes of the regular file at `path` (all of it when it is
// shorter); `cut` tells whether anything before them was left out. A file of
// another user is refused: "{path} belongs to another user".
struct FileTail {
  std::string bytes;
  bool cut = false;
};
Result<FileTail> read_file_tail(const std::filesystem::path& path, uint64_t count);

}  // namespace tarnel::platform
