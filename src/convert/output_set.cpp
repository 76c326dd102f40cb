// Temporary outputs: naming, the record of where they will be, create-new
// writing with a flush to disk, and the clean-ups: the set's own, which
// removes only what this set itself created, and the start-up's of what a
// killed run left.
#include "convert/output_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/file_identity.h"
#include "platform/file_write.h"
#include "platform/mount_places.h"
#include "platform/os_error.h"
#include "store/temporaries.h"

namespace tarnel::convert {

namespace fs = std::filesystem;

bool is_temporary_of(std::string_view name, std::string_view tag) {
  constexpr std::string_view kEnd = ".tmp";
  if (!name.starts_with(TEMP_PREFIX)) return false;
  name.remove_prefix(TEMP_PREFIX.size());
  if (!name.starts_with(tag)) return false;
  name.remove_prefix(tag.size());
  if (!name.starts_with('-') || !name.ends_with(kEnd)) return false;
  const std::string_view counter = name.substr(1, name.size() - 1 - kEnd.size());
  return !counter.empty() && counter.find_first_not_of("0123456789") == std::string_view::npos;
}

namespace {

// Removes the temporary `path` the start-up found (not followed if a link):
// a regular file, or a folder of the user's with what is in it. True when
// it is gone or was never the program's: a link, another account's folder,
// anything else of that name stays and is no reason to keep the record.
bool remove_left(const fs::path& path, int& removed) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) {
    if (::unlink(path.c_str()) == 0) {
      ++removed;
      return true;
    }
    return errno == ENOENT;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return true;
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return false;
  ++removed;
  return true;
}

}  // namespace

int remove_left_temporaries(store::Store& store) {
  auto records = store::left_temporaries(store);
  if (!records || records->empty()) return 0;
  const platform::MountTables tables = platform::read_mount_tables();
  int removed = 0;
  for (const store::TemporariesRecord& record : *records) {
    // The folder of a stick that is away reads empty: its temporaries are
    // on the stick, and the record waits for it.
    if (platform::is_on_missing_drive(record.folder, tables)) continue;
    std::error_code ec;
    fs::directory_iterator it(record.folder, ec);
    // A folder that cannot be listed now (not mounted, not reachable) may
    // still hold the temporaries: its record waits for a start that sees it.
    bool all_gone = !ec;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      if (!is_temporary_of(it->path().filename().native(), record.tag)) continue;
      if (!remove_left(it->path(), removed)) all_gone = false;
    }
    if (ec) all_gone = false;
    if (all_gone) (void)store::forget_temporaries(store, record.id);
  }
  return removed;
}

OutputSet::OutputSet(store::Store& store, fs::path folder, int64_t job_id)
    : OutputSet(std::move(folder), job_id) {
  store_ = &store;
}

OutputSet::OutputSet(std::filesystem::path folder, int64_t job_id) : folder_(std::move(folder)) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  tag_ = fmt::format("{}-{}-{}", job_id, ::getpid(), ns > 0 ? ns % 1'000'000'000 : 0);
}

OutputSet::OutputSet(OutputSet&& other) noexcept
    : store_(other.store_),
      record_(other.record_),
      scratch_(std::move(other.scratch_)),
      scratch_record_(other.scratch_record_),
      folder_(std::move(other.folder_)),
      tag_(std::move(other.tag_)),
      paths_(std::move(other.paths_)),
      created_(std::move(other.created_)),
      mode_(other.mode_) {
  other.created_.clear();
  other.record_.reset();
  other.scratch_.reset();
  other.scratch_record_.reset();
}

bool OutputSet::remove_created(const Created& c) {
  // Only what this set made: a temporary already renamed to its final name
  // is gone from here, and anything else now at the name is not ours.
  try {
    struct stat st {};
    if (::lstat(c.path.c_str(), &st) != 0) {
      // Gone only when its folder is still there: with the folder gone too
      // (a stick pulled out, a share unmounted) the file may well come back,
      // and so it may when the folder is one a stick left behind.
      struct stat folder {};
      if (errno != ENOENT || ::stat(c.path.parent_path().c_str(), &folder) != 0) return false;
      const std::optional<std::string> identity =
          c.identity.empty() ? std::nullopt : std::optional<std::string>(c.identity);
      return !platform::is_on_missing_drive(c.path, platform::read_mount_tables(), identity);
    }
    if (c.identity.empty()) return false;
    const auto now = platform::file_identity(c.path);
    if (!now) return false;
    if (*now != c.identity) return true;
    if (S_ISDIR(st.st_mode)) {
      std::error_code ec;
      fs::remove_all(c.path, ec);
      return !ec;
    }
    return ::unlink(c.path.c_str()) == 0 || errno == ENOENT;
  } catch (...) {
    // Clean-up runs on every way out of a conversion and must not throw.
    return false;
  }
}

OutputSet::~OutputSet() {
  bool all_gone = true;
  for (const Created& c : created_) all_gone = remove_created(c) && all_gone;
  // A record goes only once what it names is gone; one that stays (a stick
  // pulled out with the files on it) is left to the recovery, which removes
  // them when they can be reached, in this run too; one that cannot be
  // dropped now is the start-up's to settle.
  const auto settle = [&](std::optional<int64_t> record, bool gone) {
    if (!store_ || !record) return;
    if (gone)
      (void)store::forget_temporaries(*store_, *record);
    else
      (void)store::leave_temporaries(*store_, *record);
  };
  settle(record_, all_gone);
  if (scratch_) settle(scratch_record_, remove_created(*scratch_));
}

Result<fs::path> OutputSet::scratch_folder() {
  if (scratch_) return scratch_->path;
  auto fail = [](const AppError& error) {
    return AppError::invalid(fmt::format("Couldn't write the new file: {}", error.message()));
  };
  const char* base = std::getenv("TMPDIR");
  const fs::path where = base && *base ? fs::path(base) : fs::path("/tmp");
  const std::string tag = tag_ + "-scratch";
  if (store_ && !scratch_record_) {
    // The database's refusal is its own error: a full disk there is a wait
    // for room, not a file that could not be written.
    auto recorded = store::record_temporaries(*store_, where, tag);
    if (!recorded) return std::move(recorded).error();
    scratch_record_ = *recorded;
  }
  // The name is the set's own; one that is taken anyway (a planted folder in
  // a shared /tmp) is passed over, never used.
  constexpr int kAttempts = 100;
  for (int n = 0; n < kAttempts; ++n) {
    const fs::path path = where / fmt::format("{}{}-{}.tmp", TEMP_PREFIX, tag, n);
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return fail(platform::last_os_error());
    }
    scratch_ = Created{path, platform::file_identity(path).value_or(std::string())};
    return path;
  }
  return fail(platform::os_error(EEXIST));
}

std::filesystem::path OutputSet::next_path() {
  auto path = folder_ / fmt::format("{}{}-{}.tmp", TEMP_PREFIX, tag_, paths_.size());
  paths_.push_back(path);
  return path;
}

void OutputSet::follow_mode_of(std::span<const std::filesystem::path> sources) {
  mode_ = platform::copy_mode_of(sources);
}

Result<void> OutputSet::write(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  auto fail = [](const AppError& error) {
    return AppError::invalid(fmt::format("Couldn't write the new file: {}", error.message()));
  };
  // Recorded before the file exists: a kill while it is written (a whole
  // page set can take a while) leaves a file that only this record names.
  if (store_ && !record_) {
    auto recorded = store::record_temporaries(*store_, folder_, tag_);
    if (!recorded) return std::move(recorded).error();
    record_ = *recorded;
  }
  auto created = platform::create_new_file(path, mode_);
  if (!created) return fail(created.error());
  platform::UniqueFd fd = std::move(created).value();
  // From the descriptor: a name read again could already be another file's.
  created_.push_back({path, platform::file_identity_of_open(fd.get()).value_or(std::string())});
  if (auto written = platform::write_all(
          fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      !written)
    return fail(written.error());
  if (auto synced = platform::sync_and_close(std::move(fd)); !synced) return fail(synced.error());
  return {};
}

}  // namespace tarnel::convert
