// A read-only view of a ZIP archive (Office documents, workbooks), with the
// caps that keep a hostile archive from costing unbounded memory: the number
// of entries is checked before anything is decompressed, and every member is
// read only up to a byte limit.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "common/result.h"
#include "platform/file_read.h"

namespace tarnel::extract {

class ZipArchive {
 public:
  enum class OpenError { Io, NotZip };
  struct Failure {
    OpenError kind;
    std::string io_text;  // the OS error text when kind is Io
  };

  // Opens the archive at `path` through the safe open of the platform layer.
  static std::variant<ZipArchive, Failure> open(const std::filesystem::path& path);
  // Opens the archive of a file opened already (through a descriptor of its
  // own: `file` stays open and usable).
  static std::variant<ZipArchive, Failure> open(const platform::OpenedFile& file);

  ZipArchive(ZipArchive&& other) noexcept : zip_(other.zip_) { other.zip_ = nullptr; }
  ZipArchive& operator=(ZipArchive&&) = delete;
  ~ZipArchive();

  uint64_t entry_count() const;

  // The decompressed size the archive's directory gives member `name`:
  // what it says, which the read itself checks.
  std::optional<uint64_t> declared_size(const std::string& name) const;

  enum class ReadStatus { Ok, Missing, Unopenable, Damaged };
  struct Member {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;  // the first `limit` decompressed bytes when Ok
    bool cut = false;   // the member is longer than `limit`
  };
  // Reads member `name` (exact, case-sensitive). Missing: no such member;
  // Unopenable: present but cannot be opened (encrypted, unknown method);
  // Damaged: decompression or checksum failed.
  Member read(const std::string& name, uint64_t limit) const;

  // The same in pieces of at most 64 KiB, each handed to `take` as it is
  // decompressed, so a long member is never held whole; `take` answering
  // false ends the read there (status Ok, not cut). `cut` is set when the
  // member goes on past `limit`. A Damaged status may follow pieces taken.
  ReadStatus read_pieces(const std::string& name, uint64_t limit,
                         const std::function<bool(std::string_view)>& take, bool* cut = nullptr) const;

 private:
  explicit ZipArchive(zip_t* zip) : zip_(zip) {}
  zip_t* zip_;
};

}  // namespace tarnel::extract
