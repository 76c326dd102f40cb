// libzip behind ZipArchive.
#include "extract/zip_archive.h"

#include <unistd.h>

#include <memory>

#include "platform/file_read.h"
#include "platform/os_error.h"

namespace tarnel::extract {

std::variant<ZipArchive, ZipArchive::Failure> ZipArchive::open(const std::filesystem::path& path) {
  auto file = platform::open_for_parsing(path);
  if (!file.ok()) return Failure{OpenError::Io, file.error().display()};
  return open(*file);
}

std::variant<ZipArchive, ZipArchive::Failure> ZipArchive::open(const platform::OpenedFile& file) {
  auto fd = platform::duplicate(file);
  if (!fd.ok()) return Failure{OpenError::Io, fd.error().display()};
  // The duplicate shares the file's offset; libzip reads from where it
  // stands, and the archive starts at the file's start.
  if (::lseek(fd->get(), 0, SEEK_SET) != 0)
    return Failure{OpenError::Io, platform::last_os_error().display()};
  int error = 0;
  // libzip takes the descriptor over when it succeeds, and leaves it to us
  // when it fails.
  zip_t* zip = zip_fdopen(fd->get(), ZIP_RDONLY, &error);
  if (!zip) return Failure{OpenError::NotZip, {}};
  // From here the archive owns the descriptor and closes it when it is discarded; without the
  // release it would be closed twice.
  fd->release();
  return ZipArchive(zip);
}

ZipArchive::~ZipArchive() {
  // Null after a move, so only the last holder discards the archive. Discarding closes it without
  // writing anything back.
  if (zip_) zip_discard(zip_);
}

uint64_t ZipArchive::entry_count() const {
  zip_int64_t n = zip_get_num_entries(zip_, 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

std::optional<uint64_t> ZipArchive::declared_size(const std::string& name) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // The name is compared as raw bytes, with no character set conversion. A member not found and a
  // size the directory does not give both come back as nullopt.
  if (zip_stat(zip_, name.c_str(), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return std::nullopt;
  return static_cast<uint64_t>(st.size);
}

ZipArchive::Member ZipArchive::read(const std::string& name, uint64_t limit) const {
  Member m;
  m.status = read_pieces(
      name, limit,
      [&](std::string_view piece) {
        m.bytes += piece;
        return true;
      },
      &m.cut);
  // Damage can show after pieces were already appended; a partial member is not handed out.
  if (m.status != ReadStatus::Ok) m.bytes.clear();
  return m;
}

ZipArchive::ReadStatus ZipArchive::read_pieces(const std::string& name, uint64_t limit,
                                               const std::function<bool(std::string_view)>& take,
                                               bool* cut) const {
  // Finding the member and opening it are separate steps, so that Missing can be told from
  // Unopenable.
  zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return ReadStatus::Missing;
  zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
  if (!file) return ReadStatus::Unopenable;
  ReadStatus status = ReadStatus::Ok;
  // Left uninitialised: zeroing it cost a small part more than reading it.
  constexpr size_t kPiece = 64 << 10;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  uint64_t done = 0;
  bool stopped = false;
  while (done < limit) {
    // The last request shrinks so that the total never passes `limit`: with a limit of 100000,
    // 65536 bytes are asked for, then at most 34464.
    uint64_t want = std::min<uint64_t>(kPiece, limit - done);
    zip_int64_t n = zip_fread(file, buffer.get(), want);
    if (n < 0) {
      status = ReadStatus::Damaged;
      break;
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
    if (!take(std::string_view(buffer.get(), static_cast<size_t>(n)))) {
      stopped = true;
      break;
    }
  }
  // A full count does not tell whether the member ends there, so one more byte is tried. With a
  // limit of 100000, a member of 100000 bytes gives 0 and is not cut, one of 100001 gives 1 and
  // is. This read can also bring out a checksum fault at the member's end.
  if (status == ReadStatus::Ok && !stopped && done >= limit) {
    char probe;
    zip_int64_t n = zip_fread(file, &probe, 1);
    if (n < 0) status = ReadStatus::Damaged;
    // `cut` is written only here, so a caller sets it to false beforehand.
    if (cut) *cut = n > 0;
  }
  zip_fclose(file);
  return status;
}

}  // namespace tarnel::extract
