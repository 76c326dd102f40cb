// The user-level install, the program's own copy that can update itself:
//
//   <root>/versions/<version>/tarnel, tarnel-desktop, tarnel-connector,
//                               tarnel-reader (program_files.h)
//   <root>/current -> versions/<version>
//   ~/.local/bin/tarnel -> <root>/current/tarnel
//
// with <root> ~/.local/lib/tarnel as `make install-user` lays it out. A new
// version is written into a fresh folder beside the others and only then
// made current, by one rename of a new link over `current`: at every moment
// `current` names a complete version, and the running program's files are
// never written to. Entries that start the program again (launch at
// sign-in, the assistant's configuration, the restart after an update) use
// the stable `current/tarnel`, so an update breaks none of them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/file_read.h"
#include "platform/program_files.h"

namespace tarnel::platform {

inline constexpr std::string_view kInvalidPackageText = "invalid updater binary format";

// Whether `name` is one of the programs that run as tarnel itself: the
// front, the desktop program or the connector (not the reader).
bool is_version_program(std::string_view name);

// The root of the layout `executable` (a real path) runs from: <root> when it
// is one of those programs in <root>/versions/<name>/ and <root>/current is a
// symbolic link; else nothing (a system package, a build tree).
std::optional<std::filesystem::path> user_install_root(const std::filesystem::path& executable);

// The root of the running program's layout, or nothing (see above).
std::optional<std::filesystem::path> running_user_install_root();

// A version being written: a fresh hidden folder in <root>/versions, removed
// with everything in it unless install() succeeded.
class StagedVersion {
 public:
  // `version` becomes the folder's name: one plain name, not "." or "..",
  // not starting with ".". <root>/versions and <root>/current must exist,
  // and <root> and <root>/versions must pass check_own_folder ("install
  // folder", "versions folder"): the programs written there run as the user,
  // so a folder another account can write would let it swap them.
  static Result<StagedVersion> begin(const std::filesystem::path& root, const std::string& version);

  StagedVersion(StagedVersion&& other) noexcept;
  StagedVersion& operator=(StagedVersion&&) = delete;
  ~StagedVersion();

  // `relative` names a place inside the folder by plain names ("." parts
  // are skipped; "..", an absolute name or an empty one fail with EINVAL).
  // Missing folders above it are created; nothing is followed through a
  // link.
  Result<void> add_folder(const std::filesystem::path& relative);
  // Writes a new file (an existing name fails with EEXIST) from the pieces
  // `next` gives until it gives an empty one, then syncs it. Mode 0755 when
  // `executable`, else 0644.
  Result<void> add_file(const std::filesystem::path& relative, bool executable,
                        const std::function<Result<std::string_view>()>& next);

  // Requires every file of kProgramFiles as a regular file at the top (else
  // kInvalidPackageText), puts the folder at versions/<version> (an older
  // folder of that name is swapped out and removed), switches `current` to
  // it by one rename, then removes every version folder but the new one and
  // the one `current` named before. Gives <root>/current/tarnel. A failure
  // before the switch leaves `current` as it was and removes what this
  // created.
  Result<std::filesystem::path> install();

 private:
  StagedVersion(std::filesystem::path root, std::string version, std::filesystem::path staging, UniqueFd dir);
  // The folder above `relative`'s last name, opened (created as needed),
  // and that last name.
  Result<std::pair<UniqueFd, std::string>> open_parent(const std::filesystem::path& relative);

  std::filesystem::path root_;
  std::string version_;
  std::filesystem::path staging_;  // empty once installed or moved from
  UniqueFd dir_;
};

}  // namespace tarnel::platform
