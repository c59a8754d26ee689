/*
 * Exercises the path, file and volume helpers against real entries in temporary folders, with
 * links placed wherever following one would do harm. Most tests build a small tree, run one helper
 * on it, then read the result back through std::filesystem or the test support functions rather
 * than through the helper alone. Where a link is involved, its target is checked afterwards for
 * being untouched. Failures are compared by code or by context text, which makes those texts part
 * of what is promised. The volume tests also use an invented sysfs tree and a plain table, so
 * their answers do not depend on the machine's drives.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/file.h"
#include "platform/volume.h"
#include "testsupport/temp_folder.h"

namespace platform {
namespace {

using testsupport::TempFolder;
namespace fs = std::filesystem;

// One entry of every kind in `dir`: a file of three bytes, a folder, links
// to each and a dangling one, and a FIFO.
void make_one_of_each_kind(const fs::path& dir) {
  testsupport::write_file(dir / "file", "abc");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "folder", dir / "link-to-folder");
  fs::create_symlink(dir / "file", dir / "link-to-file");
  // The target is never created; making a symbolic link does not check that it exists.
  fs::create_symlink(dir / "gone", dir / "dangling");
  // A failed ASSERT returns from this helper only, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
}

TEST(PathKind, ReadsTheEntryItselfNeverItsTarget) {
  TempFolder dir;
  ASSERT_NO_FATAL_FAILURE(make_one_of_each_kind(dir.path()));
  struct Case {
    const char* name;
    PathKind kind;
  };
  // The last case asks for a name below a regular file. The system reports that as ENOTDIR rather
  // than ENOENT, and it must still count as Missing instead of being an error.
  const Case cases[] = {
      {"file", PathKind::File},           {"folder", PathKind::Folder},
      {"link-to-folder", PathKind::Link}, {"link-to-file", PathKind::Link},
      {"dangling", PathKind::Link},       {"fifo", PathKind::Other},
      {"missing", PathKind::Missing},     {"file/below-a-file", PathKind::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_kind_no_follow(dir / c.name).value(), c.kind);
  }
  EXPECT_EQ(path_info_no_follow(dir / "file").value().size, 3u);
  // path_info follows links, unlike the call above: a link reports its target's kind, and a link
  // whose target is gone reports Missing as a value, not a failure.
  EXPECT_EQ(path_info(dir / "link-to-file").value().kind, PathKind::File);
  EXPECT_EQ(path_info(dir / "dangling").value().kind, PathKind::Missing);
}

// Links sit at three depths and point to a folder, to a file and to nothing, so both the walk into
// folders and the removal of single entries meet them.
TEST(RemoveTree, NeverFollowsALinkInsideTheTree) {
  TempFolder dir;
  const auto outside = dir / "outside";
  fs::create_directories(outside / "sub");
  testsupport::write_file(outside / "keep.txt", "keep");
  testsupport::write_file(outside / "sub" / "keep2.txt", "keep");
  const auto tree = dir / "tree";
  fs::create_directories(tree / "a" / "b");
  testsupport::write_file(tree / "a" / "b" / "f", "x");
  testsupport::write_file(tree / "top", "x");
  fs::create_symlink(outside, tree / "a" / "link-to-outside");
  fs::create_symlink(outside / "keep.txt", tree / "link-to-file");
  fs::create_symlink(dir / "gone", tree / "a" / "b" / "dangling");
  ASSERT_TRUE(remove_tree(tree));
  // symlink_status looks at the name itself; plain exists() would follow a link left there and
  // could report it as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(testsupport::read_file(outside / "keep.txt"), "keep");
  EXPECT_EQ(testsupport::read_file(outside / "sub" / "keep2.txt"), "keep");
  // Missing: nothing to do.
  EXPECT_TRUE(remove_tree(tree));
}

TEST(RemoveTree, ALinkAsTheTreeItselfIsRefused) {
  TempFolder dir;
  fs::create_directories(dir / "outside");
  testsupport::write_file(dir / "outside" / "keep", "k");
  fs::create_symlink(dir / "outside", dir / "tree");
  auto r = remove_tree(dir / "tree");
  ASSERT_FALSE(r);
  // The link is refused as not being a folder, even though its target is one. Removing a link is
  // what remove_entry does.
  EXPECT_EQ(r.error().code, ENOTDIR);
  EXPECT_TRUE(fs::exists(dir / "outside" / "keep"));
}

TEST(RemoveTree, ReportsTheEntryThatCouldNotBeRemoved) {
  // The superuser bypasses permission bits, so the removal would succeed and there would be no
  // failure to look at.
  if (::geteuid() == 0) GTEST_SKIP() << "root removes entries of read-only folders";
  TempFolder dir;
  fs::create_directories(dir / "tree" / "locked");
  testsupport::write_file(dir / "tree" / "locked" / "f", "x");
  // Read and execute let the walk list and enter the folder, but deleting a name needs write
  // permission on the folder holding it. The failure therefore comes at f, not at locked.
  fs::permissions(dir / "tree" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto r = remove_tree(dir / "tree");
  ASSERT_FALSE(r);
  // The context names the entry that failed, not the tree that was passed in.
  EXPECT_EQ(r.error().context, "removing " + (dir / "tree" / "locked" / "f").string());
  // Write permission is given back, since without it f could not be deleted when the temporary
  // folder is cleared away.
  fs::permissions(dir / "tree" / "locked", fs::perms::owner_all);
}

// Unlike remove_tree, remove_entry accepts a link as its argument and removes just the link. It
// also takes plain files and whole folders with content, and a missing entry counts as success.
TEST(RemoveEntry, RemovesLinksNotTheirTargets) {
  TempFolder dir;
  fs::create_directories(dir / "outside");
  testsupport::write_file(dir / "outside" / "keep", "k");
  fs::create_symlink(dir / "outside", dir / "link");
  ASSERT_TRUE(remove_entry(dir / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_TRUE(fs::exists(dir / "outside" / "keep"));
  testsupport::write_file(dir / "file", "x");
  ASSERT_TRUE(remove_entry(dir / "file"));
  EXPECT_FALSE(fs::exists(dir / "file"));
  fs::create_directories(dir / "folder" / "deep");
  ASSERT_TRUE(remove_entry(dir / "folder"));
  EXPECT_FALSE(fs::exists(dir / "folder"));
  EXPECT_TRUE(remove_entry(dir / "never-there"));
}

TEST(Folders, CreateAndList) {
  TempFolder dir;
  ASSERT_TRUE(create_folders(dir / "a" / "b" / "c"));
  // Repeating the call on folders that already exist must succeed.
  ASSERT_TRUE(create_folders(dir / "a" / "b" / "c"));
  // An empty path has nothing to create and is a success, which suits a caller passing the parent
  // of a bare file name.
  EXPECT_TRUE(create_folders(""));
  testsupport::write_file(dir / "a" / "file", "x");
  // A regular file stands where a parent folder is needed. The context still names the full path
  // asked for, not the parent that blocked it.
  auto blocked = create_folders(dir / "a" / "file" / "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().context, "creating " + (dir / "a" / "file" / "x").string());
  auto names = list_folder(dir / "a").value();
  // Folder order is up to the file system, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "file"}));
  auto missing = list_folder(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_EQ(missing.error().context, "listing " + (dir / "none").string());
}

// The listing's kinds let a walk of many files skip a look at each; where
// the file system tells a kind it must be the entry's own, never its
// target's.
TEST(Folders, ListedEntriesCarryTheKindOfTheEntryItself) {
  TempFolder dir;
  ASSERT_NO_FATAL_FAILURE(make_one_of_each_kind(dir.path()));
  auto listed = list_folder_entries(dir.path()).value();
  // Sorted by bytes to line up with the table below: "fifo" comes before "file" because 'f' is
  // less than 'l' at the third letter.
  std::sort(listed.begin(), listed.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  struct Case {
    const char* name;
    PathKind kind;
  };
  const Case cases[] = {
      {"dangling", PathKind::Link},     {"fifo", PathKind::Other},
      {"file", PathKind::File},         {"folder", PathKind::Folder},
      {"link-to-file", PathKind::Link}, {"link-to-folder", PathKind::Link},
  };
  // This has to stop the test on a mismatch, as the loop indexes both sequences with one counter.
  // It also shows that "." and ".." are left out, since they would make eight entries instead of
  // six.
  ASSERT_EQ(listed.size(), std::size(cases));
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(listed[i].name, cases[i].name);
    // A file system that does not tell kinds in its listings tells none.
    if (listed[i].kind) {
      EXPECT_EQ(*listed[i].kind, cases[i].kind);
    }
  }
  auto missing = list_folder_entries(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_EQ(missing.error().context, "listing " + (dir / "none").string());
}

// make_own_folder must leave a real folder owned by this user at the name. It keeps a folder that
// already fits, content included, and replaces a link, a file or another user's folder.
TEST(OwnFolder, WhatStandsAtTheNameIsReplacedUnlessItIsAFolderOfThisUser) {
  TempFolder dir;
  const fs::path elsewhere = dir / "the player's";
  fs::create_directories(elsewhere);
  testsupport::write_file(elsewhere / "notes.txt", "kept");
  struct Case {
    const char* name;
    // Puts the case's obstacle at the path before the folder is made; content_stays tells whether
    // the file "inside" must survive.
    std::function<void(const fs::path&)> plant;
    bool content_stays;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, false},
      {"a folder of ours",
       [](const fs::path& at) { testsupport::write_file(at / "inside", "ours"); }, true},
      {"a link to a folder",
       [&](const fs::path& at) { fs::create_directory_symlink(elsewhere, at); }, false},
      {"a file", [](const fs::path& at) { testsupport::write_file(at, "a file"); }, false},
  };
  for (const Case& c : cases) {
    const fs::path at = dir / "made" / c.name;
    fs::create_directories(at.parent_path());
    c.plant(at);
    ASSERT_TRUE(make_own_folder(at)) << c.name;
    // Following the link would make this pass for a link to a folder, so the entry itself is
    // examined.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(at))) << c.name;
    EXPECT_EQ(fs::exists(at / "inside"), c.content_stays) << c.name;
  }
  // Replacing the link must not have emptied the folder it pointed to.
  EXPECT_EQ(testsupport::read_file(elsewhere / "notes.txt"), "kept");

  // Giving a folder to another user needs root, so the remaining checks are skipped for everyone
  // else.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user can only be made as root";
  const fs::path foreign = dir / "made" / "another user's";
  testsupport::write_file(foreign / "planted", "theirs");
  // Changes the owner of the folder only; the file inside keeps its own. The owner of the folder
  // is what the two calls below treat differently.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(make_real_folder(foreign));
  EXPECT_TRUE(fs::exists(foreign / "planted")) << "make_real_folder keeps any folder";
  ASSERT_TRUE(make_own_folder(foreign));
  EXPECT_FALSE(fs::exists(foreign / "planted"));
  struct stat st {};
  // The owner is read from the entry itself, to show that the folder now there belongs to this
  // user and is not the old one emptied.
  ASSERT_EQ(::lstat(foreign.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST(HardLink, SharesTheContent) {
  TempFolder dir;
  testsupport::write_file(dir / "a", "probe");
  ASSERT_TRUE(hard_link(dir / "a", dir / "b"));
  EXPECT_EQ(testsupport::read_file(dir / "b"), "probe");
  // Both names now lead to one inode, so its link count is two.
  EXPECT_EQ(path_info_no_follow(dir / "a").value().links, 2u);
  auto again = hard_link(dir / "a", dir / "b");
  ASSERT_FALSE(again);
  // Linking onto a taken name fails instead of replacing it, even when that name already is the
  // same file.
  EXPECT_EQ(again.error().code, EEXIST);
}

// Identity means the same file on disk, not the same name or content: "linked" matches although
// its name differs, "copy" does not although its bytes are equal.
TEST(FileIdentity, ANameAndADescriptorAreOneFileUntilTheNameIsReplaced) {
  TempFolder dir;
  testsupport::write_file(dir / "game", "one");
  ASSERT_TRUE(hard_link(dir / "game", dir / "linked"));
  testsupport::write_file(dir / "copy", "one");
  auto opened = open_file(dir / "game", read_only());
  ASSERT_TRUE(opened);
  // Taken once and kept, so the comparison after the rename is between the file opened here and
  // whatever has the name by then.
  const PathInfo by_descriptor = opened->info().value();
  EXPECT_EQ(by_descriptor.kind, PathKind::File);
  EXPECT_EQ(by_descriptor.links, 2u);
  EXPECT_TRUE(by_descriptor.same_file_as(path_info_no_follow(dir / "game").value()));
  EXPECT_TRUE(by_descriptor.same_file_as(path_info_no_follow(dir / "linked").value()));
  EXPECT_FALSE(by_descriptor.same_file_as(path_info_no_follow(dir / "copy").value()));
  EXPECT_FALSE(by_descriptor.same_file_as(path_info_no_follow(dir / "none").value()));
  // Two infos without a file behind them never match, otherwise two missing paths would pass for
  // one file.
  EXPECT_FALSE(PathInfo{}.same_file_as(PathInfo{}));
  // Another file swapped in at the name is not the open one.
  ASSERT_TRUE(rename_replacing(dir / "copy", dir / "game"));
  // The old file still has an open descriptor and its second name, so its inode number cannot have
  // been reused by the newcomer.
  EXPECT_FALSE(by_descriptor.same_file_as(path_info_no_follow(dir / "game").value()));
}

TEST(SetPermissions, SetsTheBitsThroughALinkAndNamesAFailure) {
  TempFolder dir;
  testsupport::write_file(dir / "game", "x");
  fs::create_symlink(dir / "game", dir / "via");
  // 04711 includes the set-user-ID bit, which shows that bits above the usual nine are passed on
  // too.
  for (const std::uint32_t mode : {0755u, 0600u, 04711u}) {
    ASSERT_TRUE(set_permissions(dir / "via", mode));
    // The mask drops the file type bits that the mode also carries and keeps the twelve permission
    // bits.
    EXPECT_EQ(path_info(dir / "game").value().mode & 07777, mode);
  }
  auto missing = set_permissions(dir / "none", 0755);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_EQ(missing.error().context, "changing the permissions of " + (dir / "none").string());
}

TEST(CopyFile, CopiesBytesAndModeAndNeverWritesThroughALink) {
  TempFolder dir;
  std::string big(300000, 'x');
  // One odd byte in otherwise uniform content makes a shifted or misordered block visible in the
  // comparison.
  big[12345] = 'y';
  testsupport::write_file(dir / "src", big);
  fs::permissions(dir / "src",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  ASSERT_TRUE(copy_plain_file(dir / "src", dir / "dst"));
  EXPECT_EQ(testsupport::read_file(dir / "dst"), big);
  // Read, write and execute for the owner are 0400 + 0200 + 0100 = 0700.
  EXPECT_EQ(path_info(dir / "dst").value().mode & 0777, 0700u);

  testsupport::write_file(dir / "outside", "keep");
  fs::create_symlink(dir / "outside", dir / "planted");
  auto r = copy_plain_file(dir / "src", dir / "planted");
  // The name at the destination is a link, so the copy must fail; writing through it would
  // overwrite "outside".
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().context,
            "copying " + (dir / "src").string() + " to " + (dir / "planted").string());
  EXPECT_EQ(testsupport::read_file(dir / "outside"), "keep");
  // A link as the source is not followed either.
  fs::create_symlink(dir / "outside", dir / "src-link");
  EXPECT_FALSE(copy_plain_file(dir / "src-link", dir / "dst2"));
  // The refused copy must not leave an empty destination behind.
  EXPECT_FALSE(fs::exists(dir / "dst2"));
}

TEST(FinalPath, ResolvesLinksOfAnOpenFile) {
  TempFolder dir;
  fs::create_directories(dir / "real");
  testsupport::write_file(dir / "real" / "game", "x");
  fs::create_symlink(dir / "real", dir / "via");
  auto file = open_file(dir / "via" / "game", read_only());
  ASSERT_TRUE(file);
  // The expected path is made canonical too, because the temporary folder may itself lie behind a
  // link.
  const auto expected = fs::canonical(dir / "real" / "game");
  EXPECT_EQ(final_path(*file).value(), expected);
  EXPECT_EQ(canonical_path(dir / "via").value(), fs::canonical(dir / "real"));
  EXPECT_FALSE(canonical_path(dir / "missing"));
}

TEST(Volume, FreeSpaceMountAndDriveTypeOfATempFolder) {
  TempFolder dir;
  EXPECT_GT(free_bytes_for_user(dir.path()).value(), 0u);
  // This context carries no path, unlike those of the folder functions.
  EXPECT_EQ(free_bytes_for_user(dir / "missing").error().context, "reading free space");
  const Volume volume = volume_of(dir.path()).value();
  EXPECT_FALSE(volume.file_system.empty());
  const auto canonical = fs::canonical(dir.path()).string();
  // rfind with start 0 can match only at the beginning, so a result of 0 means the mount point is
  // a prefix: "/tmp" in "/tmp/x" gives 0, while "/home" gives npos.
  EXPECT_EQ(canonical.rfind(volume.mount_point.string(), 0), 0u);
  const DriveType type = drive_type_of(dir.path()).value();
  // Which of the two it is depends on the machine running the test, so either is accepted.
  EXPECT_TRUE(type == DriveType::Fixed || type == DriveType::Removable)
      << drive_type_name(type) << " on " << volume.file_system;
  // /proc is a mount of its own, so the lookup has to choose it over the root it lies below.
  EXPECT_EQ(volume_of("/proc").value().file_system, "proc");
  EXPECT_FALSE(drive_type_of(dir / "missing"));
}

// Builds the part of sysfs that the lookup reads: dev/block holds links named major:minor that
// lead into the device tree. Passing the root as an argument lets the test replace /sys.
TEST(Volume, RemovableBlockDevicesFromSysfs) {
  TempFolder sys;
  const auto devices = sys / "devices";
  // A partition of a fixed disk, a partition of a removable disk, a USB
  // stick that is not marked removable, and an unknown device.
  fs::create_directories(devices / "pci0" / "block" / "sda" / "sda1");
  testsupport::write_file(devices / "pci0" / "block" / "sda" / "removable", "0\n");
  fs::create_directories(devices / "pci0" / "block" / "sdb" / "sdb1");
  testsupport::write_file(devices / "pci0" / "block" / "sdb" / "removable", "1\n");
  fs::create_directories(devices / "pci0" / "usb1" / "1-1" / "block" / "sdc");
  testsupport::write_file(devices / "pci0" / "usb1" / "1-1" / "block" / "sdc" / "removable", "0\n");
  fs::create_directories(sys / "dev" / "block");
  // The link leads to the partition, but the "removable" file stands one level up in sda. The
  // answer for 8:1 and 8:17 therefore has to come from the parent folder.
  fs::create_directory_symlink(devices / "pci0" / "block" / "sda" / "sda1",
                               sys / "dev" / "block" / "8:1");
  fs::create_directory_symlink(devices / "pci0" / "block" / "sdb" / "sdb1",
                               sys / "dev" / "block" / "8:17");
  fs::create_directory_symlink(devices / "pci0" / "usb1" / "1-1" / "block" / "sdc",
                               sys / "dev" / "block" / "8:32");
  EXPECT_FALSE(block_device_is_removable(sys.path(), 8, 1));
  EXPECT_TRUE(block_device_is_removable(sys.path(), 8, 17));
  // The flag of sdc says 0, so only the usb1 part of its resolved path can make this true.
  EXPECT_TRUE(block_device_is_removable(sys.path(), 8, 32));
  // No link exists for 9:9; an unknown device counts as not removable rather than as an error.
  EXPECT_FALSE(block_device_is_removable(sys.path(), 9, 9));
}

// The removable flag decides only for ordinary disk file systems: ext4 gives Fixed or Removable by
// it. Network and optical types are told by name alone, so udf is Optical even with the flag
// false, and an empty name is Unknown.
TEST(Volume, DriveTypeTable) {
  struct Case {
    const char* fs;
    bool removable;
    DriveType type;
  };
  const Case cases[] = {
      {"ext4", false, DriveType::Fixed},         {"ext4", true, DriveType::Removable},
      {"vfat", true, DriveType::Removable},      {"tmpfs", false, DriveType::Fixed},
      {"overlay", false, DriveType::Fixed},      {"btrfs", false, DriveType::Fixed},
      {"fuseblk", false, DriveType::Fixed},      {"nfs4", false, DriveType::Network},
      {"nfs", false, DriveType::Network},        {"cifs", false, DriveType::Network},
      {"smb3", false, DriveType::Network},       {"9p", false, DriveType::Network},
      {"fuse.sshfs", false, DriveType::Network}, {"iso9660", true, DriveType::Optical},
      {"udf", false, DriveType::Optical},        {"", false, DriveType::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs);
    EXPECT_EQ(drive_type_for(c.fs, c.removable), c.type);
  }
}

}  // namespace
}  // namespace platform
