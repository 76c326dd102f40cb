// The user-level install layout and the switch to a new version.
#include "platform/user_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "common/log.h"
#include "platform/dirs.h"
#include "platform/executable_path.h"
#include "platform/file_write.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kVersions = "versions";
constexpr const char* kCurrent = "current";
constexpr const char* kNewCurrent = ".current.new";

// With no "/" and no "..", the name can only mean an entry directly in the folder it is looked up
// in.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The names of `relative`, "." parts dropped; nothing when it is absolute,
// empty or climbs with "..".
std::optional<std::vector<std::string>> names_of(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
  std::vector<std::string> names;
  // "a/./b/" iterates as "a", ".", "b" and an empty last part, and gives {"a", "b"}; "./" leaves
  // no names and is refused below.
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (!plain_name(name)) return std::nullopt;
    names.push_back(name);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

Result<UniqueFd> open_folder_at(int dir, const char* name) {
  int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_os_error();
  return UniqueFd(fd);
}

// mkdirat that accepts a folder already there (not a link to one).
Result<void> make_folder_at(int dir, const char* name) {
  if (::mkdirat(dir, name, 0755) == 0) return {};
  if (errno != EEXIST) return last_os_error();
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return last_os_error();
  if (!S_ISDIR(st.st_mode)) return os_error(EEXIST);
  return {};
}

bool is_regular_at(int dir, const char* name) {
  struct stat st {};
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// A failed sync is logged and not returned, so it doesn't stop an install.
void sync_fd(int fd) {
  if (::fsync(fd) != 0) log::get("tarnel_lib::updates")->warn("couldn't sync a folder: {}", os_error(errno));
}

// Also called from the destructor, so it reports through the log instead of throwing or returning
// an error. A path that is already gone is no error, and a link is removed without touching its
// target.
void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec)
    log::get("tarnel_lib::updates")->warn("couldn't remove {}: {}", path, log::error_text(ec.message()));
}

}  // namespace

bool is_version_program(std::string_view name) {
  return name == kFrontProgram || name == kDesktopProgram || name == kConnectorProgram;
}

std::optional<fs::path> user_install_root(const fs::path& executable) {
  if (!is_version_program(executable.filename().string())) return std::nullopt;
  // For /r/versions/1.2/tarnel the version folder is /r/versions/1.2 and the root /r.
  const fs::path version_dir = executable.parent_path();
  const fs::path versions = version_dir.parent_path();
  if (versions.filename() != kVersions || version_dir.filename().empty()) return std::nullopt;
  const fs::path root = versions.parent_path();
  std::error_code ec;
  // symlink_status looks at the link itself, so a `current` whose target is gone still counts; a
  // missing one gives nothing.
  if (!fs::is_symlink(fs::symlink_status(root / kCurrent, ec))) return std::nullopt;
  return root;
}

std::optional<fs::path> running_user_install_root() {
  auto executable = running_executable_path();
  if (!executable) return std::nullopt;
  return user_install_root(*executable);
}

StagedVersion::StagedVersion(fs::path root, std::string version, fs::path staging, UniqueFd dir)
    : root_(std::move(root)),
      version_(std::move(version)),
      staging_(std::move(staging)),
      dir_(std::move(dir)) {}

StagedVersion::StagedVersion(StagedVersion&& other) noexcept
    : root_(std::move(other.root_)),
      version_(std::move(other.version_)),
      staging_(std::exchange(other.staging_, {})),
      dir_(std::move(other.dir_)) {}

StagedVersion::~StagedVersion() {
  dir_.reset();
  if (!staging_.empty()) remove_tree(staging_);
}

Result<StagedVersion> StagedVersion::begin(const fs::path& root, const std::string& version) {
  // Staging folders start with ".", so refusing that here keeps a version's name from matching one
  // of them.
  if (!plain_name(version) || version.front() == '.') return os_error(EINVAL);
  TRY(check_own_folder(root, "install folder"));
  TRY(check_own_folder(root / kVersions, "versions folder"));
  struct stat st {};
  if (::lstat((root / kCurrent).c_str(), &st) != 0) return last_os_error();
  // Staged inside `versions` so that install() can rename it in place on the same file system.
  // mkdtemp writes the final letters into this string, which is why it isn't const.
  std::string pattern = (root / kVersions / ("." + version + ".staging-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return last_os_error();
  fs::path staging = pattern;
  int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, since removing the tree can overwrite errno.
    const int err = errno;
    remove_tree(staging);
    return os_error(err);
  }
  return StagedVersion(root, version, std::move(staging), UniqueFd(fd));
}

Result<std::pair<UniqueFd, std::string>> StagedVersion::open_parent(const fs::path& relative) {
  auto names = names_of(relative);
  if (!names) return os_error(EINVAL);
  // Opens the staging folder a second time, so the walk below can replace and close `dir` while
  // `dir_` stays open.
  TRY_ASSIGN(UniqueFd dir, open_folder_at(dir_.get(), "."));
  // Stops before the last name: "a/b/c" creates and opens "a", then "b" inside it, and returns b's
  // descriptor with "c". Each step starts from the descriptor just opened, so a link put in the
  // way makes the open fail instead of leading elsewhere.
  for (size_t i = 0; i + 1 < names->size(); ++i) {
    TRY(make_folder_at(dir.get(), (*names)[i].c_str()));
    TRY_ASSIGN(dir, open_folder_at(dir.get(), (*names)[i].c_str()));
  }
  return std::pair<UniqueFd, std::string>(std::move(dir), names->back());
}

Result<void> StagedVersion::add_folder(const fs::path& relative) {
  TRY_ASSIGN(auto parent, open_parent(relative));
  return make_folder_at(parent.first.get(), parent.second.c_str());
}

Result<void> StagedVersion::add_file(const fs::path& relative, bool executable,
                                     const std::function<Result<std::string_view>()>& next) {
  TRY_ASSIGN(auto parent, open_parent(relative));
  int fd = ::openat(parent.first.get(), parent.second.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
  if (fd < 0) return last_os_error();
  UniqueFd file(fd);
  while (true) {
    // An error from `next` returns here and leaves a partly written file, which goes with the
    // staging folder when the object is destroyed. An empty first piece makes an empty file.
    TRY_ASSIGN(std::string_view piece, next());
    if (piece.empty()) break;
    TRY(write_all(file.get(), piece));
  }
  return sync_and_close(std::move(file));
}

Result<fs::path> StagedVersion::install() {
  for (const char* program : kProgramFiles)
    if (!is_regular_at(dir_.get(), program)) return AppError::invalid(std::string(kInvalidPackageText));
  sync_fd(dir_.get());
  dir_.reset();

  TRY_ASSIGN(UniqueFd root, open_folder_at(AT_FDCWD, root_.c_str()));
  TRY_ASSIGN(UniqueFd versions, open_folder_at(root.get(), kVersions));
  const std::string staging_name = staging_.filename().string();
  // The folder of the version `current` names now: kept as the way back.
  char target[PATH_MAX];
  // readlinkat adds no terminating zero, so the length bounds the string. A target of
  // "versions/1.2" gives "1.2".
  const ssize_t length = ::readlinkat(root.get(), kCurrent, target, sizeof target - 1);
  if (length < 0) return last_os_error();
  const std::string previous = fs::path(std::string(target, static_cast<size_t>(length))).filename().string();

  bool swapped = false;
  // RENAME_NOREPLACE matters even for an empty folder of that name, which a plain rename would
  // silently replace.
  if (::renameat2(versions.get(), staging_name.c_str(), versions.get(), version_.c_str(), RENAME_NOREPLACE) !=
      0) {
    if (errno != EEXIST) return last_os_error();
    // A folder of that name from an earlier try: trade places, so the name
    // holds the verified files from here on and the old ones go below.
    if (::renameat2(versions.get(), staging_name.c_str(), versions.get(), version_.c_str(),
                    RENAME_EXCHANGE) != 0) {
      return last_os_error();
    }
    swapped = true;
  }
  const fs::path placed = root_ / kVersions / version_;
  if (swapped) {
    // After the exchange the staging name holds the older folder, so this deletes the old files,
    // not the new ones.
    remove_tree(staging_);
  }
  // Disarms the destructor, as the staged files now live under the version's name. From here on a
  // failure has to clean up for itself.
  staging_.clear();
  // Done before the link is switched, so that the folder's new name is sent to disk ahead of the
  // link that relies on it.
  sync_fd(versions.get());

  ::unlinkat(root.get(), kNewCurrent, 0);
  // Relative to the root, as in "versions/1.3". symlinkat can't replace an existing name, so the
  // link is made under a temporary name and renamed over `current`.
  const std::string link_target = std::string(kVersions) + "/" + version_;
  if (::symlinkat(link_target.c_str(), root.get(), kNewCurrent) != 0 ||
      ::renameat(root.get(), kNewCurrent, root.get(), kCurrent) != 0) {
    // Taken before the unlink, which may change errno.
    AppError error = last_os_error();
    ::unlinkat(root.get(), kNewCurrent, 0);
    // The new folder is removed only if it filled a free name that `current` doesn't point to.
    // After a swap the older copy is already gone, and deleting a folder `current` names would
    // leave the link without a target.
    if (!swapped && previous != version_) remove_tree(placed);
    return error;
  }
  sync_fd(root.get());

  std::error_code listed;
  for (const fs::directory_entry& entry : fs::directory_iterator(root_ / kVersions, listed)) {
    const std::string name = entry.path().filename().string();
    std::error_code ec;
    // Going from 1.2 to 1.3 keeps those two and removes 1.1, along with staging folders left by an
    // interrupted run; plain files and links stay. If `versions` can't be opened for listing,
    // nothing is removed and the install still succeeds.
    if (name == version_ || name == previous || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
    remove_tree(entry.path());
  }
  return root_ / kCurrent / kFrontProgram;
}

}  // namespace tarnel::platform
