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

// A file opened by whoever may open it, for a parser that opens nothing
// itself (the reader, which is handed its files as descriptors): the parser
// reads through `fd` from the file's start, whatever its offset, and `name`
// (the last component, for its extension and for messages) is never opened.
struct OpenedFile {
  UniqueFd fd;
  std::filesystem::path name;
};

// open_regular_file of `path`, with its file name.
Result<OpenedFile> open_for_parsing(const std::filesystem::path& path);

// Reads `file` from its start (pread: the offset its other holders share is
// left alone) until `limit` bytes were read or the file ends.
Result<std::string> read_opened(const OpenedFile& file, uint64_t limit);

// A read-only view of the first `limit` bytes of a file opened already, for
// a library that reads a file as memory: pages are read as they are touched,
// so a parser that looks at a few blocks of a large photo costs those blocks.
// Empty for an empty file or when the map fails. A file cut short while
// mapped ends the process at the next touch past its end (SIGBUS): only for
// the reader, whose end is the file's breakdown.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const void* data, size_t size) : data_(data), size_(size) {}
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr; }
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;

  const uint8_t* data() const { return static_cast<const uint8_t*>(data_); }
  size_t size() const { return data_ ? size_ : 0; }

 private:
  const void* data_ = nullptr;
  size_t size_ = 0;
};
MappedFile map_opened(const OpenedFile& file, uint64_t limit);

// The length of the open file now (fstat of the descriptor): what a copy of
// it would hold, whatever the name it was opened by says meanwhile.
Result<uint64_t> opened_size(const UniqueFd& fd);

// Another descriptor of the same open file (close-on-exec), for a library
// that closes the descriptor it is given.
Result<UniqueFd> duplicate(const OpenedFile& file);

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
