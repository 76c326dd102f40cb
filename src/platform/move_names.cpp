// The hidden names of a move: its temporary copy beside the target, the
// source set aside beside its own name and a whole copy back waiting for its
// visible name, each made from the name it stands for so that the start-up recovery finds
// them from a job's paths alone.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/move_parts.h"
#include "platform/os_error.h"

namespace tarnel::platform::move_parts {

namespace fs = std::filesystem;

constexpr std::string_view kMoveTempPrefix = ".tarnel-move-";
constexpr std::string_view kSetAsidePrefix = ".tarnel-moving-";
constexpr std::string_view kKeptPrefix = ".tarnel-kept-";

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

std::string kept_prefix(std::string_view final_name) {
  return tagged_prefix(kKeptPrefix, final_name);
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

std::vector<std::string> hidden_files(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    struct stat st {};
    if (is_random_name(name, prefix) && ::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      found.push_back(std::move(name));
  }
  return found;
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

}  // namespace tarnel::platform::move_parts
