// The write rights of a folder, on every road the system gives them.
#include "platform/folder_rights.h"

#include <errno.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/file_read.h"
#include "platform/os_error.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

// The mount table is a few kilobytes; a larger one is read this far.
constexpr uint64_t kMountTableBytes = 4 * 1024 * 1024;
// An ACL has at most a few hundred entries on any file system.
constexpr size_t kAclBytes = 64 * 1024;

// A buffer for the reentrant account look-ups, as large as the system says.
std::vector<char> lookup_buffer(int name) {
  const long size = ::sysconf(name);
  return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

// The account list is walked with the C library's one cursor.
std::mutex g_account_walk;

// Whether an account other than `owner` has `gid` as its own group.
bool another_account_has_group(gid_t gid, uid_t owner) {
  std::lock_guard lock(g_account_walk);
  std::vector<char> buffer = lookup_buffer(_SC_GETPW_R_SIZE_MAX);
  bool found = false;
  ::setpwent();
  for (;;) {
    passwd other{};
    passwd* next = nullptr;
    const int failed = ::getpwent_r(&other, buffer.data(), buffer.size(), &next);
    if (failed == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (failed != 0 || !next) break;
    if (other.pw_gid == gid && other.pw_uid != owner) {
      found = true;
      break;
    }
  }
  ::endpwent();
  return found;
}

uint16_t le16(const char* at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8);
}
uint32_t le32(const char* at) {
  return static_cast<uint32_t>(le16(at)) | static_cast<uint32_t>(le16(at + 2)) << 16;
}

// The attribute `name` of `level` (not followed, it is no link); none when
// the file system keeps none. A failure to read it is the system's error.
Result<std::optional<std::string>> acl_attribute(const fs::path& level, const char* name) {
  std::string bytes(kAclBytes, '\0');
  const ssize_t n = ::lgetxattr(level.c_str(), name, bytes.data(), bytes.size());
  if (n < 0) {
    if (errno == ENODATA || errno == ENOTSUP) return std::optional<std::string>();
    return last_os_error();
  }
  bytes.resize(static_cast<size_t>(n));
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

bool group_is_owners_alone(gid_t gid, uid_t owner) {
  std::vector<char> buffer = lookup_buffer(_SC_GETPW_R_SIZE_MAX);
  passwd account{};
  passwd* found = nullptr;
  while (::getpwuid_r(owner, &account, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (!found) return false;
  const std::string owner_name = account.pw_name;
  const gid_t owner_group = account.pw_gid;
  std::vector<char> group_buffer = lookup_buffer(_SC_GETGR_R_SIZE_MAX);
  group entry{};
  group* group_found = nullptr;
  while (::getgrgid_r(gid, &entry, group_buffer.data(), group_buffer.size(), &group_found) == ERANGE)
    group_buffer.resize(group_buffer.size() * 2);
  if (!group_found) return false;
  bool listed = false;
  for (char** member = entry.gr_mem; member && *member; ++member) {
    if (owner_name != *member) return false;
    listed = true;
  }
  if (!listed && owner_group != gid) return false;
  return !another_account_has_group(gid, owner);
}

std::vector<FuseMount> fuse_mounts_in(std::string_view mountinfo) {
  std::vector<FuseMount> out;
  while (!mountinfo.empty()) {
    const size_t feed = mountinfo.find('\n');
    std::string_view line = mountinfo.substr(0, feed);
    mountinfo.remove_prefix(feed == std::string_view::npos ? mountinfo.size() : feed + 1);
    // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS] - TYPE SOURCE SUPER"
    std::vector<std::string_view> fields;
    while (!line.empty()) {
      const size_t space = line.find(' ');
      if (space != 0) fields.push_back(line.substr(0, space));
      line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) continue;
    const std::string_view type = fields[dash + 1];
    if (type != "fuse" && type != "fuseblk" && !type.starts_with("fuse.")) continue;
    const std::string_view numbers = fields[2];
    const size_t colon = numbers.find(':');
    unsigned major_number = 0, minor_number = 0;
    if (colon == std::string_view::npos ||
        std::from_chars(numbers.data(), numbers.data() + colon, major_number).ptr != numbers.data() + colon ||
        std::from_chars(numbers.data() + colon + 1, numbers.data() + numbers.size(), minor_number).ptr !=
            numbers.data() + numbers.size())
      continue;
    // A FUSE mount without its mounter's name counts as another account's.
    uid_t mounter = static_cast<uid_t>(-1);
    std::string_view options = dash + 3 < fields.size() ? fields[dash + 3] : std::string_view();
    while (!options.empty()) {
      const size_t comma = options.find(',');
      const std::string_view option = options.substr(0, comma);
      options.remove_prefix(comma == std::string_view::npos ? options.size() : comma + 1);
      if (!option.starts_with("user_id=")) continue;
      const std::string_view value = option.substr(8);
      uid_t uid = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), uid).ptr == value.data() + value.size())
        mounter = uid;
    }
    out.push_back({makedev(major_number, minor_number), mounter});
  }
  return out;
}

std::vector<FuseMount> read_fuse_mounts() {
  auto table = read_file_head("/proc/self/mountinfo", kMountTableBytes);
  return table ? fuse_mounts_in(*table) : std::vector<FuseMount>();
}

bool on_foreign_fuse_mount(const struct stat& st, const std::vector<FuseMount>& mounts) {
  for (const FuseMount& mount : mounts)
    if (mount.device == st.st_dev && mount.mounter != ::geteuid() && mount.mounter != 0) return true;
  return false;
}

bool acl_lets_others_write(std::string_view acl, gid_t owning_group) {
  constexpr size_t kHeader = sizeof(posix_acl_xattr_header);
  constexpr size_t kEntry = sizeof(posix_acl_xattr_entry);
  if (acl.size() < kHeader || (acl.size() - kHeader) % kEntry != 0 ||
      le32(acl.data()) != POSIX_ACL_XATTR_VERSION)
    return true;
  const uid_t user = ::geteuid();
  // The mask bounds every entry but the owner's and other's; without one
  // the ACL holds only those three and the owning group.
  uint16_t mask = 07;
  for (size_t at = kHeader; at < acl.size(); at += kEntry)
    if (le16(acl.data() + at) == ACL_MASK) mask = le16(acl.data() + at + 2);
  for (size_t at = kHeader; at < acl.size(); at += kEntry) {
    const uint16_t tag = le16(acl.data() + at);
    const uint16_t perm = le16(acl.data() + at + 2);
    const uint32_t id = le32(acl.data() + at + 4);
    const bool writes = (perm & mask & ACL_WRITE) != 0;
    switch (tag) {
      case ACL_USER:
        if (writes && id != user && id != 0) return true;
        break;
      case ACL_GROUP_OBJ:
        if (writes && !group_is_owners_alone(owning_group, user)) return true;
        break;
      case ACL_GROUP:
        if (writes && !group_is_owners_alone(static_cast<gid_t>(id), user)) return true;
        break;
      case ACL_OTHER:
        if (perm & ACL_WRITE) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

Result<bool> others_can_change(const fs::path& level, const struct stat& st, FolderUse use) {
  TRY_ASSIGN(auto access, acl_attribute(level, "system.posix_acl_access"));
  if (access) {
    if (acl_lets_others_write(*access, st.st_gid)) return true;
  } else if ((st.st_mode & S_IWOTH) ||
             ((st.st_mode & S_IWGRP) && !group_is_owners_alone(st.st_gid, ::geteuid()))) {
    return true;
  }
  if (use == FolderUse::MakesLevelsIn) {
    TRY_ASSIGN(auto inherited, acl_attribute(level, "system.posix_acl_default"));
    if (inherited && acl_lets_others_write(*inherited, st.st_gid)) return true;
  }
  return false;
}

}  // namespace tarnel::platform
