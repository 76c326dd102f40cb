// The update package's unpacking on libarchive.
#include "app/update/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

#include <fmt/format.h>

#include "app/update/update_version.h"
#include "platform/user_install.h"

namespace tarnel::app {

namespace {

// Lets the unique_ptr free the libarchive reader on every return path.
struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

AppError invalid_package() {
  return AppError::invalid(std::string(platform::kInvalidPackageText));
}

// True for a relative name that stays inside the folder.
bool relative_inside(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  // Parts are compared whole: "a/../b" is refused, while "..a" and "a..b" pass. After a final
  // slash, start equals the size and one empty part is checked, which does no harm.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(start, slash - start) == "..") return false;
    start = slash + 1;
  }
  return true;
}

}  // namespace

std::string unsafe_entry_text(std::string_view name) {
  return fmt::format(
      "The update package holds an entry that is not a plain file or folder with a relative name: {}", name);
}

Result<std::filesystem::path> install_package(const std::filesystem::path& root, const std::string& version,
                                              std::string_view package) {
  // The version names a folder: nothing but a semantic version gets there.
  if (!parse_semver(version)) return invalid_package();
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return invalid_package();
  archive* a = reader.get();
  // Only the gzip filter and the tar format are switched on, so libarchive doesn't try its other
  // formats on the package.
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  // libarchive reads straight from this buffer, so the bytes of `package` must stay in place until
  // the reader is done.
  if (archive_read_open_memory(a, package.data(), package.size()) != ARCHIVE_OK) return invalid_package();

  // Staging starts only after the version has parsed and the archive has opened, so a package
  // refused up to here hasn't touched `root`.
  TRY_ASSIGN(platform::StagedVersion staged, platform::StagedVersion::begin(root, version));
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    // Even a libarchive warning counts as an unreadable package; only a clean header goes on.
    if (status != ARCHIVE_OK) return invalid_package();
    const char* raw_name = archive_entry_pathname(entry);
    // A missing name becomes "", which relative_inside refuses.
    const std::string name = raw_name != nullptr ? raw_name : "";
    const mode_t type = archive_entry_filetype(entry);
    // Checked apart from the type, because a hard link can be reported as a regular file.
    const bool link = archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr;
    if (link || (type != AE_IFREG && type != AE_IFDIR) || !relative_inside(name)) {
      return AppError::invalid(unsafe_entry_text(name));
    }
    if (type == AE_IFDIR) {
      // The archive's own top ("./") is the staged folder itself.
      if (name == "." || name == "./") continue;
      TRY(staged.add_folder(name));
      continue;
    }
    // Of the archive's permission bits only the owner's execute bit is passed on.
    const bool executable = (archive_entry_perm(entry) & S_IXUSR) != 0;
    // The offset the next block must have: after blocks of 10240 and 512 bytes it is 10752, and
    // any other offset is refused.
    la_int64_t written = 0;
    TRY(staged.add_file(name, executable, [&]() -> Result<std::string_view> {
      while (true) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int read = archive_read_data_block(a, &block, &size, &offset);
        if (read == ARCHIVE_EOF) return std::string_view();
        // A hole of a sparse entry would need writing as zeros; the
        // packages are made without any.
        if (read != ARCHIVE_OK || offset != written) return invalid_package();
        // An empty view is how the callback reports the end of the file, so an empty block is
        // skipped rather than returned.
        if (size == 0) continue;
        written += static_cast<la_int64_t>(size);
        return std::string_view(static_cast<const char*>(block), size);
      }
    }));
  }
  // Reached only when the archive's end was read without an error, so a truncated package that
  // libarchive reports is not installed.
  return staged.install();
}

}  // namespace tarnel::app
