// Every right by which another account could change a folder the program
// files documents into or keeps its own files in: ACL entries (on the
// folder, on a level above, as a default ACL for the levels it makes), a
// link before "..", and the mounter of a FUSE mount.
#include "platform/folder_rights.h"

#include <errno.h>
#include <linux/posix_acl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "platform/folder_trust.h"
#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kOther = 65534;
constexpr uint16_t kRwx = 07;
constexpr uint16_t kRx = 05;

struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id = static_cast<uint32_t>(-1);
};

// An ACL as the kernel keeps it in its attribute: a version, then each entry
// as tag, permissions and id, little-endian, sorted by tag and id.
std::string acl_bytes(const std::vector<AclEntry>& entries) {
  std::string out;
  const auto put = [&](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return out;
}

// The owner's rights, `extra` entries and a mask, other's r-x.
std::vector<AclEntry> with_entries(std::vector<AclEntry> extra, uint16_t mask) {
  std::vector<AclEntry> entries = {{ACL_USER_OBJ, kRwx}};
  for (const AclEntry& e : extra)
    if (e.tag == ACL_USER) entries.push_back(e);
  entries.push_back({ACL_GROUP_OBJ, kRx});
  for (const AclEntry& e : extra)
    if (e.tag == ACL_GROUP) entries.push_back(e);
  entries.push_back({ACL_MASK, mask});
  entries.push_back({ACL_OTHER, kRx});
  return entries;
}

// False when the file system keeps no ACLs.
bool set_acl(const fs::path& folder, const char* attribute, const std::vector<AclEntry>& entries) {
  const std::string bytes = acl_bytes(entries);
  if (::setxattr(folder.c_str(), attribute, bytes.data(), bytes.size(), 0) == 0) return true;
  EXPECT_EQ(errno, ENOTSUP) << folder;
  return false;
}

std::string doubt_text(const Result<std::optional<DoubtedFolder>>& doubted) {
  if (!doubted) return "error: " + doubted.error().display();
  return *doubted ? folder_doubt_text(**doubted) : "trusted";
}

TEST(FolderRights, AnAclEntryThatLetsAnotherAccountWriteIsARightToChange) {
  struct Case {
    const char* what;
    const char* attribute;
    std::vector<AclEntry> entries;
    bool on_level_above;
    bool open;
  };
  const Case cases[] = {
      {"another user may write", "system.posix_acl_access", with_entries({{ACL_USER, kRwx, kOther}}, kRwx),
       false, true},
      {"another user may write, the mask says no", "system.posix_acl_access",
       with_entries({{ACL_USER, kRwx, kOther}}, kRx), false, false},
      {"another user may read", "system.posix_acl_access", with_entries({{ACL_USER, kRx, kOther}}, kRwx),
       false, false},
      {"the user itself may write", "system.posix_acl_access",
       with_entries({{ACL_USER, kRwx, ::geteuid()}}, kRwx), false, false},
      {"a shared group may write", "system.posix_acl_access", with_entries({{ACL_GROUP, kRwx, kOther}}, kRwx),
       false, true},
      {"another user may write a level above", "system.posix_acl_access",
       with_entries({{ACL_USER, kRwx, kOther}}, kRwx), true, true},
      // What is filed into the folder keeps its own rights; only the
      // folders the program makes inside would inherit these.
      {"a default ACL on the folder", "system.posix_acl_default",
       with_entries({{ACL_USER, kRwx, kOther}}, kRwx), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path above = dir / "Documents";
    const fs::path filed = above / "Filed";
    fs::create_directories(filed);
    ASSERT_EQ(::chmod(above.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(filed.c_str(), 0755), 0);
    const fs::path at = c.on_level_above ? above : filed;
    if (!set_acl(at, c.attribute, c.entries)) GTEST_SKIP() << "no ACLs in " << dir.path();
    const std::string expected = c.open ? "other users can change the folder " + at.string() : "trusted";
    EXPECT_EQ(doubt_text(doubt_about_folder(filed)), expected);
    // The program's own folders (the data folder, the autostart folder)
    // are judged by the same rights, the folder itself.
    const bool own_refused = !check_own_folder(filed, "autostart folder").ok();
    EXPECT_EQ(own_refused, c.open && !c.on_level_above);
  }
}

TEST(FolderRights, NoFolderIsMadeWhereItWouldInheritAnotherAccountsWrite) {
  test::TempDir dir;
  const fs::path filed = dir / "Filed";
  fs::create_directories(filed);
  ASSERT_EQ(::chmod(filed.c_str(), 0755), 0);
  if (!set_acl(filed, "system.posix_acl_default", with_entries({{ACL_USER, kRwx, kOther}}, kRwx)))
    GTEST_SKIP() << "no ACLs in " << dir.path();
  EXPECT_EQ(doubt_text(make_trusted_folder(filed / "2026" / "03")),
            "other users can change the folder " + filed.string());
  EXPECT_FALSE(fs::exists(filed / "2026"));
  // A default ACL that gives nobody else write is no reason to refuse.
  ASSERT_TRUE(set_acl(filed, "system.posix_acl_default", with_entries({{ACL_USER, kRx, kOther}}, kRwx)));
  EXPECT_EQ(doubt_text(make_trusted_folder(filed / "2026" / "03")), "trusted");
  EXPECT_TRUE(fs::is_directory(filed / "2026" / "03"));
}

// "own/link/.." is the folder above the link's target, as the system
// resolves it when the file moves, not "own".
TEST(FolderRights, ALinkIsResolvedBeforeTheDotDotAfterIt) {
  test::TempDir dir;
  const fs::path own = dir / "own";
  const fs::path open = dir / "open";
  fs::create_directories(own);
  fs::create_directories(open / "sub");
  ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  fs::create_symlink(open / "sub", own / "link");
  const fs::path through = own / "link" / "..";
  EXPECT_EQ(doubt_text(doubt_about_folder(through)), "other users can change the folder " + through.string());
  EXPECT_EQ(doubt_text(make_trusted_folder(through / "Filed")),
            "other users can change the folder " + through.string());
  EXPECT_FALSE(fs::exists(own / "Filed"));
  EXPECT_FALSE(fs::exists(open / "Filed"));
}

TEST(FolderRights, AFuseMountIsTrustedOnlyWhenTheUserOrRootMountedIt) {
  // Three FUSE mounts (another account's, root's, one that names nobody)
  // and a disk, as /proc/self/mountinfo lists them; optional tags before
  // the dash, a blank in a mount point written \040.
  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "61 22 0:52 / /home/ann/Filed rw,nosuid,nodev,relatime shared:33 - fuse.sshfs bob@host:/x "
      "rw,user_id=1001,group_id=1001,allow_other\n"
      "62 22 0:53 / /mnt/My\\040Share rw,relatime - fuseblk /dev/sdb1 rw,user_id=0,group_id=0\n"
      "63 22 0:54 / /mnt/odd rw - fuse odd rw,allow_other\n"
      "garbage line\n";
  const std::vector<FuseMount> mounts = fuse_mounts_in(table);
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].device, makedev(0, 52));
  EXPECT_EQ(mounts[0].mounter, 1001u);
  EXPECT_EQ(mounts[1].mounter, 0u);
  struct Case {
    dev_t device;
    bool foreign;
  };
  for (const Case& c : {Case{makedev(0, 52), ::geteuid() != 1001}, Case{makedev(0, 53), false},
                        Case{makedev(0, 54), true}, Case{makedev(8, 1), false}}) {
    struct stat st {};
    st.st_dev = c.device;
    EXPECT_EQ(on_foreign_fuse_mount(st, mounts), c.foreign) << major(c.device) << ":" << minor(c.device);
  }
}

}  // namespace
}  // namespace tarnel::platform
