// Reading outside files safely. Every read of a user's file goes through here:
// only regular files are read (a FIFO would block the reader forever, a
// device could be endless). The name is checked with stat before the open,
// the open itself never blocks, and what was opened is checked again with
// fstat, so a FIFO or device swapped in between the two (a link pointed
// elsewhere included) is refused. The name may still be replaced by another
// regular file in that moment; that file is then the one read.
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

// Opens `path` for reading. The path's own last component may be a symbolic
// link (watched folders hold links to documents), but what it names must be a
// regular file: anything else is refused before it is opened, as an Io error
// of EINVAL ("Invalid argument (os error 22)"); other failures carry the
// system's own error.
// The descriptor is O_CLOEXEC and blocking reads work (O_NONBLOCK is cleared
// after the open, which only needed it to not hang on a FIFO).
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);

// Reads from `fd`'s current position until `limit` bytes were read or the file
// ends; interrupted reads are retried. Never reads past `limit`.
Result<std::string> read_up_to(int fd, uint64_t limit);

// The first `count` bytes of the file at `path` (fewer when it is shorter),
// or the I/O error of opening or reading it.
Result<std::string> read_file_head(const std::filesystem::path& path, uint64_t count);

}  // namespace tarnel::platform
