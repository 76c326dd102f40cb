// Temporary outputs: naming, the record of where they will be, create-new
// writing with a flush to disk, and the clean-ups: the set's own, which
// removes only what this set itself created, and the start-up's of what a
// killed run left.
#include "convert/output_set.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "platform/file_identity.h"
#include "platform/file_write.h"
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

int remove_left_temporaries(store::Store& store) {
  auto records = store::left_temporaries(store);
  if (!records) return 0;
  int removed = 0;
  for (const store::TemporariesRecord& record : *records) {
    std::error_code ec;
    for (fs::directory_iterator it(record.folder, ec), end; !ec && it != end; it.increment(ec)) {
      // A temporary is a file the run made new; a link or anything else of
      // that name is not ours and stays.
      if (!is_temporary_of(it->path().filename().native(), record.tag) || !it->is_regular_file(ec) ||
          it->is_symlink(ec))
        continue;
      if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    (void)store::forget_temporaries(store, record.id);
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
      folder_(std::move(other.folder_)),
      tag_(std::move(other.tag_)),
      paths_(std::move(other.paths_)),
      created_(std::move(other.created_)) {
  other.created_.clear();
  other.record_.reset();
}

OutputSet::~OutputSet() {
  for (const Created& c : created_) {
    // Only the file this set made: a temporary already renamed to its final
    // name is gone from here, and anything else now at the name is not ours.
    try {
      const auto now = platform::file_identity(c.path);
      if (now && *now == c.identity) ::unlink(c.path.c_str());
    } catch (...) {
      // Clean-up runs on every way out of a conversion and must not throw.
    }
  }
  // Every temporary is placed or gone now. A record that cannot be dropped
  // names nothing left; the start-up drops it.
  if (store_ && record_) (void)store::forget_temporaries(*store_, *record_);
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
    if (!recorded) return fail(recorded.error());
    record_ = *recorded;
  }
  auto created = platform::create_new_file(path, mode_);
  if (!created) return fail(created.error());
  platform::UniqueFd fd = std::move(created).value();
  // From the descriptor: a name read again could already be another file's.
  if (auto id = platform::file_identity_of_open(fd.get())) created_.push_back({path, *id});
  if (auto written = platform::write_all(
          fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      !written)
    return fail(written.error());
  if (auto synced = platform::sync_and_close(std::move(fd)); !synced) return fail(synced.error());
  return {};
}

}  // namespace tarnel::convert
