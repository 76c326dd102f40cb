// The temporary files of one conversion. Every output is written first as a
// ".tarnel-convert-…" file in the target folder and only renamed into place
// once all outputs exist; whatever is still there when the set goes away is
// removed. Where they will be is recorded in the store before the first is
// made (store/temporaries.h), so that the start-up removes what a killed run
// left. Conversion functions report a failure as AppError::Invalid whose
// message is the sentence for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "convert/formats.h"
#include "store/store.h"

namespace tarnel::convert {

// Start of the name of every temporary file of a conversion: a temporary of
// the tag T is "{TEMP_PREFIX}{T}-{n}.tmp", n a decimal counter.
inline constexpr std::string_view TEMP_PREFIX = ".tarnel-convert-";

// True when `name` is a temporary of `tag`, as above.
bool is_temporary_of(std::string_view name, std::string_view tag);

// Removes the temporaries that the records of actors which ended name (a run
// killed as it wrote): regular files, and the user's own scratch folders
// with what is in them (never a link). A record goes once nothing it names
// is left; one whose folder cannot be listed (a stick that is not plugged
// in, a share not mounted) or one of whose temporaries could not be removed
// stays for the next start. Returns how many went. For the start-up, once
// the interrupted jobs are settled.
int remove_left_temporaries(store::Store& store);

// One produced file: where it is now, what to append to the base name when
// its final name is built (" - page 2", " - Sheet1", or empty), its format.
struct TempOutput {
  std::filesystem::path path;
  std::string suffix;
  ConvertFormat format;
  // Made of only the start of the source (a document longer than is read
  // of it): the original is not set aside for it.
  bool cut = false;
};

class OutputSet {
 public:
  // The tag is "{job id}-{process id}-{nanoseconds within the second}". The
  // set records where its temporaries will be in `store` before it makes the
  // first, and forgets that once they are gone.
  OutputSet(store::Store& store, std::filesystem::path folder, int64_t job_id);
  // A set that records nothing, for a converter run outside any job (its
  // tests, the benchmarks): a kill then leaves its temporaries.
  OutputSet(std::filesystem::path folder, int64_t job_id);
  OutputSet(OutputSet&&) noexcept;
  OutputSet& operator=(OutputSet&&) = delete;
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  // Removes the temporary files this set created that are still at their
  // temporary names, and its scratch folder; errors are ignored. A file that
  // was already at a name when the set tried it was not created by the set
  // and stays. Each record goes only once what it names is gone: a file that
  // could not be removed (or not told apart from another's) keeps its
  // record, for the start-up to remove.
  ~OutputSet();

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& tag() const { return tag_; }
  const std::vector<std::filesystem::path>& temp_paths() const { return paths_; }

  // The outputs are copies of `sources` (one file, or all the images of a
  // merge): each is created with their strictest permission bits, less the
  // umask (see platform::copy_mode_of), and keeps them when it takes its
  // final name. Until this is called the set makes files for the owner
  // alone (0600).
  void follow_mode_of(std::span<const std::filesystem::path> sources);
  void follow_mode_of(const std::filesystem::path& source) { follow_mode_of(std::span(&source, 1)); }

  // A new folder of the owner's alone (0700) for a converter's own working
  // files, in $TMPDIR (or /tmp), named as a temporary of the set
  // ("{TEMP_PREFIX}{tag}-scratch-{n}.tmp"), recorded in the store before it
  // is made, and removed with what is in it when the set goes. The same
  // folder on every call. Failure: "Couldn't write the new file: {}", or
  // the store's own error when the record could not be written.
  Result<std::filesystem::path> scratch_folder();

  // The next temporary path, "{folder}/.tarnel-convert-{tag}-{n}.tmp" with n
  // counting from 0. No file is created.
  std::filesystem::path next_path();

  // Creates `path` new (never over an existing file) with the set's mode,
  // writes all of `bytes`, flushes them to disk and closes it. Failure:
  // "Couldn't write the new file: {}" with the system's error, or the
  // store's own error when the record could not be written; a file
  // created and then not fully written is still removed with the set.
  Result<void> write(const std::filesystem::path& path, std::span<const uint8_t> bytes);
  Result<void> write(const std::filesystem::path& path, std::string_view bytes) {
    return write(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

 private:
  struct Created {
    std::filesystem::path path;
    // Empty when it could not be read: the file is then left to the start-up.
    std::string identity;
  };
  // Whether the file `c` is gone from its temporary name: removed now, taken
  // to its final name, or replaced by something that is not the set's.
  static bool remove_created(const Created& c);
  store::Store* store_ = nullptr;
  std::optional<int64_t> record_;
  std::optional<Created> scratch_;
  std::optional<int64_t> scratch_record_;
  std::filesystem::path folder_;
  std::string tag_;
  std::vector<std::filesystem::path> paths_;
  std::vector<Created> created_;
  unsigned mode_ = 0600;
};

inline OutputSet new_output_set(store::Store& store, std::filesystem::path folder, int64_t job_id) {
  return OutputSet(store, std::move(folder), job_id);
}
inline std::filesystem::path new_temp_output(OutputSet& set) {
  return set.next_path();
}
inline Result<void> write_output_file(OutputSet& set, const std::filesystem::path& path,
                                      std::span<const uint8_t> bytes) {
  return set.write(path, bytes);
}

}  // namespace tarnel::convert
