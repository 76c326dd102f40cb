// Where a missing folder must not be made: the places of removable disks and
// the mount points of /etc/fstab that have nothing mounted, read from tables
// given to the check.
#include "platform/mount_places.h"

#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

const MountTables kTables{
    // id parent major:minor root mount-point options ... - type source options
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "41 22 8:17 / /media/ana/USB rw,nosuid shared:20 - vfat /dev/sdb1 rw\n"
    "42 22 0:52 / /srv/shares/team rw shared:21 - cifs //nas/team rw\n"
    "43 22 8:33 / /mnt/Old\\040Photos rw shared:22 - ext4 /dev/sdc1 rw\n",
    "# <file system> <mount point> <type> <options> <dump> <pass>\n"
    "UUID=1234 / ext4 errors=remount-ro 0 1\n"
    "UUID=abcd none swap sw 0 0\n"
    "//nas/archive /data/archive cifs noauto,user 0 0\n"
    "//nas/team /srv/shares/team cifs noauto,user 0 0\n"
    "/dev/sdd1 /data/Backup\\040Disk ext4 noauto 0 0\n"
    "   # /data/commented ext4 defaults 0 0\n",
    "ana",
};

TEST(MountPlaces, TableOfPaths) {
  struct Case {
    const char* level;
    bool refused;
  } cases[] = {
      {"/media/ana/DISK", true},      // an unplugged disk: its mount point is gone
      {"/run/media/ana/DISK", true},  // the same where udisks mounts under /run
      {"/media/DISK", true},          // directly under /media
      {"/mnt/share", true},           // directly under /mnt
      {"/media/ana", true},           // a place of disks made anew
      {"/media", true},
      {"/media/ana/USB/Archive", false},     // inside a disk that is mounted
      {"/media/bob/DISK", false},            // another user's folder, not a mount place of ours
      {"/data/archive", true},               // an fstab mount point with nothing mounted
      {"/data/archive/2024", true},          // and every level inside it
      {"/data/Backup Disk/Scans", true},     // an escaped space in fstab
      {"/srv/shares/team/Invoices", false},  // an fstab entry that is mounted
      {"/mnt/Old Photos/2024", false},       // mounted, with an escaped space in mountinfo
      {"/data/archived", false},             // whole components only
      {"/data/commented/x", false},          // a comment is no entry
      {"/home/ana/Documents/Acme", false},   // a plain folder
      {"/home/ana/../ana/Documents", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_where_a_drive_belongs(c.level, kTables), c.refused) << c.level;
}

// A stick that is away, its folder left behind empty (or gone), is a
// missing drive; a folder with something in it, or with a drive mounted on
// it, is not, and neither is a path on no drive's place.
TEST(MountPlaces, MissingDrives) {
  tarnel::test::TempDir dir;
  const fs::path stick = dir / "stick";
  MountTables tables = kTables;
  tables.fstab += "/dev/sdz1 " + stick.string() + " vfat noauto,user 0 0\n";
  const auto missing = [&] { return is_on_missing_drive(stick / "Scans" / "a.pdf", tables); };

  EXPECT_TRUE(missing());  // its folder is gone
  fs::create_directories(stick);
  EXPECT_TRUE(missing());  // left behind, empty
  EXPECT_TRUE(is_on_missing_drive(stick, tables));
  tarnel::test::write_file(stick / "note.txt", "n");
  EXPECT_FALSE(missing());  // something is in it: a folder in use
  fs::remove(stick / "note.txt");
  tables.mountinfo += "44 22 8:49 / " + stick.string() + " rw shared:23 - vfat /dev/sdz1 rw\n";
  EXPECT_FALSE(missing());  // mounted, perhaps empty

  EXPECT_TRUE(is_on_missing_drive("/media/ana/NO-SUCH-STICK/Scans/a.pdf", kTables));
  EXPECT_FALSE(is_on_missing_drive("/media/ana/USB/Scans/a.pdf", kTables));  // mounted
  EXPECT_FALSE(is_on_missing_drive(dir / "Scans" / "a.pdf", kTables));       // on no drive's place
}

// A drive's folder that the file itself was on (the identity kept of the
// file names the file system the folder is on now) is a plain folder: a
// file that left it, or the folder with it, is gone from there, not away on
// a drive, and its job waits for nothing. A file kept from another disk is
// away.
TEST(MountPlaces, APlainFolderTheFileWasOnIsNoMissingDrive) {
  tarnel::test::TempDir dir;
  const fs::path plain = dir / "plain";
  MountTables tables = kTables;
  tables.fstab += "/dev/sdz2 " + plain.string() + " ext4 noauto 0 0\n";
  tarnel::test::write_file(plain / "a.pdf", "a");
  const std::optional<std::string> here = file_identity(plain / "a.pdf");
  ASSERT_TRUE(here);
  fs::remove(plain / "a.pdf");
  const std::string other_disk = "dev:250:7:ino:12";
  for (const bool folder_gone : {false, true}) {
    SCOPED_TRACE(folder_gone ? "folder gone" : "folder empty");
    if (folder_gone) fs::remove(plain);
    EXPECT_FALSE(is_on_missing_drive(plain / "a.pdf", tables, here));
    EXPECT_TRUE(is_on_missing_drive(plain / "a.pdf", tables, other_disk));
    EXPECT_TRUE(is_on_missing_drive(plain / "a.pdf", tables));
  }
}

TEST(MountPlaces, ThisSystemsTablesCanBeRead) {
  const MountTables tables = read_mount_tables();
  EXPECT_NE(tables.mountinfo.find(" / / "), std::string::npos);
  EXPECT_FALSE(is_where_a_drive_belongs("/home/someone/Documents/New", tables));
}

}  // namespace
}  // namespace tarnel::platform
