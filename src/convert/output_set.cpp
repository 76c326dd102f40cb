// Temporary outputs: naming, create-new writing with a flush to disk, and the
// clean-up that removes only what this set itself created.
#include "convert/output_set.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "platform/file_identity.h"
#include "platform/file_write.h"
#include "platform/os_error.h"

namespace tarnel::convert {

OutputSet::OutputSet(std::filesystem::path folder, int64_t job_id) : folder_(std::move(folder)) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  tag_ = fmt::format("{}-{}-{}", job_id, ::getpid(), ns > 0 ? ns % 1'000'000'000 : 0);
}

OutputSet::OutputSet(OutputSet&& other) noexcept
    : folder_(std::move(other.folder_)),
      tag_(std::move(other.tag_)),
      paths_(std::move(other.paths_)),
      created_(std::move(other.created_)) {
  other.created_.clear();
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
