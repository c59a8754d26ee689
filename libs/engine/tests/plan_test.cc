/*
 * Tests the steps that turn a manifest into a build folder: making path keys, refusing non-local
 * disks, planning each file, pruning what is not named, and placing content by link or copy. A
 * plan holds one action per manifest entry, in the same order, and a repeated content points back
 * to an earlier entry by index. Tests work on real files in a temp folder and compare whole plans,
 * or look at the disk afterwards. Inode numbers tell a hard link from a copy. Many cases plant
 * links whose targets must survive, since writing or deleting through one would damage files
 * outside the build.
 */
#include "engine/plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <unordered_set>

#include "engine/hash.h"
#include "engine/layout.h"
#include "engine/local_disk.h"
#include "engine/path_key.h"
#include "engine/place.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

// Size and hash both come from `bytes`, so an entry describes its content correctly whether or not
// a file exists on disk.
manifest::FileEntry entry(const std::string& path, const std::string& bytes) {
  return {path, bytes.size(), Sha256::hex_of(bytes)};
}

// A volume that refuses hard links, as FAT and many network shares do.
struct NoLinksVolume final : VolumeOps {
  int link_calls = 0;
  base::Result<void, platform::OsError> hard_link(const std::filesystem::path&,
                                                  const std::filesystem::path&) override {
    // EPERM is what link(2) gives on a file system without hard links, so callers take the path
    // they would take there.
    ++link_calls;
    return base::fail(platform::OsError::from_code(EPERM));
  }
  base::Result<std::uint64_t, platform::OsError> free_bytes(
      const std::filesystem::path& p) override {
    // Free space is still answered by the real volume, so refusing links is the one difference.
    return system_volume().free_bytes(p);
  }
};

// Equal numbers for two paths on one volume mean one file under two names. lstat does not follow a
// symbolic link, so a link to the source would not pass as a hard link.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_ino;
}

TEST(PathKey, LowerCasedBelowTheBase) {
  const std::filesystem::path base = "/games/builds/7";
  EXPECT_EQ(path_key(base, base / "Game.EXE"), "game.exe");
  EXPECT_EQ(path_key(base, base / "Data" / "Pak.BIN"), "data/pak.bin");
  // Lower-casing goes beyond ASCII: the UTF-8 bytes C3 84 (capital A with diaeresis) become C3 A4.
  EXPECT_EQ(path_key(base, base / "\xC3\x84rger"), "\xC3\xA4rger");
  // A relative path has no base to take off, so it is lower-cased whole.
  EXPECT_EQ(path_key(base, "rel/A"), "rel/a");
  EXPECT_EQ(manifest_key("Data/\xC4\xB0.txt"), "data/i\xCC\x87.txt");
}

TEST(LocalDisk, UncPaths) {
  struct Case {
    const char* text;
    bool unc;
  };
  const std::vector<Case> cases = {
      {"\\\\?\\C:\\games", false},
      {"\\\\?\\UNC\\server\\share", true},
      {"//server/share", true},
      {"\\\\server\\share", true},
      {"\\\\?\\", true},
      {"\\\\?\\C", true},
      {"C:\\games", false},
      {"/home/player/games", false},
      {"/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_unc_path(c.text), c.unc) << c.text;
}

TEST(LocalDisk, RelativeAndShareRefusedLocalAndMissingPass) {
  TempFolder dir;
  EXPECT_TRUE(check_local_disk(dir.path()));
  // A path that does not exist yet passes, so the check can run before the install folder is
  // created.
  EXPECT_TRUE(check_local_disk(dir / "not" / "yet" / "there"));
  auto relative = check_local_disk("games/client");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().message(), "games/client is not on a local disk");
  auto share = check_local_disk("//server/share/client");
  ASSERT_FALSE(share);
  EXPECT_EQ(share.error().kind(), ErrorKind::NotLocalDisk);
  EXPECT_EQ(share.error().text(), "//server/share/client");
}

TEST(Plan, PrecedenceInPlaceSameAsReuseDownload) {
  TempFolder dir;
  const auto build = dir / "builds" / "2";
  // `wrong` has four bytes like `a`, so a comparison by size alone can't tell them apart.
  const std::string a = "aaaa", b = "bbbbbb", c = "cc", wrong = "zzzz";
  // b is present at its second path only; `wrong` has a's size but not its
  // content; c is lent by another build.
  write_file(build / "b2", b);
  write_file(build / "a1", wrong);
  ReuseMap reuse;
  // The map is keyed by content hash, so a lent file serves an entry whatever its path in the new
  // build.
  reuse[Sha256::hex_of(c)] = {dir / "builds" / "1" / "c", c.size()};
  const manifest::FileTable files = {
      entry("b1", b), entry("b2", b), entry("a1", a),     entry("a2", a),
      entry("c1", c), entry("c2", c), entry("d", "dddd"),
  };
  const std::vector<FileAction> plan = plan_files(files, build, reuse);
  // The number in `same` is an index into `files`: a2 points to 2, which is a1, and c2 points to
  // 4, which is c1. b1 is downloaded although b2 holds the same bytes, because b1 comes first and
  // nothing earlier or lent supplies it.
  const std::vector<FileAction> want = {
      FileAction::download(),  // b1: first of b, not present, nothing lends it
      FileAction::in_place(),  // b2
      FileAction::in_place(),  // a1: right size, wrong content: verification's job
      FileAction::same(2),     // a2
      FileAction::reuse(dir / "builds" / "1" / "c"),
      FileAction::same(4),
      FileAction::download(),
  };
  EXPECT_EQ(plan, want);
}

TEST(Plan, OneContentThreeTimesIsOneDownload) {
  TempFolder dir;
  const manifest::FileTable files = {entry("x", "same"), entry("y", "same"), entry("z", "same")};
  const auto plan = plan_files(files, dir / "b", {});
  EXPECT_EQ(plan, (std::vector<FileAction>{FileAction::download(), FileAction::same(0),
                                           FileAction::same(0)}));
  // The first file is downloaded and adds nothing here. The two others add their four bytes each,
  // 2 x 4 = 8.
  EXPECT_EQ(link_bytes(files, plan), 8u);
}

TEST(Plan, LinksAndFoldersAreNotInPlace) {
  TempFolder dir;
  write_file(dir / "elsewhere", "abcd");
  std::filesystem::create_directories(dir / "b");
  // The target has exactly the size the manifest wants, so a check that followed the link would
  // wrongly find the file in place.
  std::filesystem::create_symlink(dir / "elsewhere", dir / "b" / "linked");
  std::filesystem::create_directories(dir / "b" / "folder");
  const auto plan = plan_files({entry("linked", "abcd"), entry("folder", "x")}, dir / "b", {});
  EXPECT_EQ(plan, (std::vector<FileAction>{FileAction::download(), FileAction::download()}));
}

TEST(Plan, BytesToDownloadCountsOffPartFiles) {
  TempFolder dir;
  const auto& root = dir.path();
  const std::string big(100, 'x'), small(10, 'y'), other(7, 'o');
  const manifest::FileTable files = {entry("big", big), entry("small", small),
                                     entry("other", other)};
  write_file(part_path(root, files[0].sha256()), std::string(40, 'x'));
  write_file(part_path(root, files[1].sha256()), std::string(25, 'y'));  // longer than the file
  const std::vector<FileAction> plan = {FileAction::download(), FileAction::download(),
                                        FileAction::in_place()};
  // The 100-byte file has 40 bytes already, leaving 60. The 10-byte file's part holds 25, which
  // counts as nothing left and must not wrap below zero. The third file is in place and adds
  // nothing.
  EXPECT_EQ(bytes_to_download(root, files, plan), 60u);
}

TEST(Prune, RemovesWhatTheManifestDoesNotName) {
  TempFolder dir;
  const auto build = dir / "build";
  write_file(dir / "outside" / "keep.txt", "outside");
  write_file(build / "DATA" / "Pak.bin", "pak");      // named, other case: stays
  write_file(build / "Data" / "stray.bin", "stray");  // not named: removed
  write_file(build / "game" / "inner.txt", "x");      // folder where a file is named
  write_file(build / "empty" / "gone.txt", "x");      // folder stays, file goes
  std::filesystem::create_directory_symlink(dir / "outside", build / "junction");
  // The manifest does name readme.txt, but a link under a named path is removed all the same.
  std::filesystem::create_symlink(dir / "outside" / "keep.txt", build / "readme.txt");
  // The manifest spells data/pak.bin while the disk has DATA/Pak.bin. The two meet because both
  // sides are reduced to lower-case keys.
  const manifest::FileTable files = {entry("game", "g"), entry("data/pak.bin", "pak"),
                                     entry("readme.txt", "r")};
  ASSERT_TRUE(remove_unnamed(build, files));
  EXPECT_TRUE(std::filesystem::exists(build / "DATA" / "Pak.bin"));
  EXPECT_FALSE(std::filesystem::exists(build / "Data" / "stray.bin"));
  EXPECT_FALSE(std::filesystem::exists(build / "game"));
  // Pruning deletes the stray file but leaves its folder, unlike `game`, where a folder sits on a
  // path that belongs to a file.
  EXPECT_TRUE(std::filesystem::is_directory(build / "empty"));
  EXPECT_FALSE(std::filesystem::exists(build / "empty" / "gone.txt"));
  EXPECT_FALSE(std::filesystem::is_symlink(build / "junction"));
  EXPECT_FALSE(std::filesystem::is_symlink(build / "readme.txt"));
  // The links' targets are untouched.
  EXPECT_EQ(read_file(dir / "outside" / "keep.txt"), "outside");
}

// Keys are made level by level as the walk goes down, each name lower-cased,
// and a walk that starts below the base keys from the base.
TEST(Prune, KeysDeepEntriesFromTheBaseAndRemovesOtherKindsUnlessNamed) {
  TempFolder dir;
  const auto build = dir / "build";
  write_file(build / "Data" / "Maps" / "Lvl.PAK", "lvl");      // named: stays
  write_file(build / "Data" / "Maps" / "stray.pak", "stray");  // not named: removed
  write_file(build / "top.txt", "top");                        // outside the pruned folder
  ASSERT_EQ(::mkfifo((build / "Data" / "Maps" / "pipe").c_str(), 0600), 0);  // not named
  ASSERT_EQ(::mkfifo((build / "Data" / "Named-Pipe").c_str(), 0600), 0);     // named: stays
  // prune_dir takes ready-made keys, so these are already lower-case and written from the build
  // folder, not from Data.
  const std::unordered_set<std::string> names = {"data/maps/lvl.pak", "data/named-pipe"};
  // The walk starts at Data but the base stays `build`. Keys made from Data would read
  // maps/lvl.pak and the named file would be deleted.
  ASSERT_TRUE(prune_dir(build, build / "Data", names));
  EXPECT_TRUE(std::filesystem::exists(build / "Data" / "Maps" / "Lvl.PAK"));
  EXPECT_FALSE(std::filesystem::exists(build / "Data" / "Maps" / "stray.pak"));
  // symlink_status looks at the entry itself. The pipe must be gone as an entry, whatever kind it
  // was.
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::symlink_status(build / "Data" / "Maps" / "pipe")));
  EXPECT_TRUE(std::filesystem::is_fifo(build / "Data" / "Named-Pipe"));
  EXPECT_TRUE(std::filesystem::exists(build / "top.txt"));

  const manifest::FileTable files = {entry("DATA/maps/LVL.pak", "lvl"),
                                     entry("data/Named-Pipe", "p"), entry("top.txt", "top")};
  auto kept = remove_unnamed(build, files);
  ASSERT_TRUE(kept);
  // The three are Lvl.PAK, the named pipe and top.txt: a named entry counts as kept even if it is
  // not a regular file.
  EXPECT_EQ(*kept, 3u);
}

// The places of a large build are looked at by several threads in batches;
// what each file's plan says depends on its own place alone, at a batch's
// edges as anywhere.
TEST(Plan, EachPlaceOfALargeBuildIsJudgedByItself) {
  TempFolder dir;
  const auto build = dir / "b";
  constexpr std::size_t kCount = 1000;
  manifest::FileTable files;
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::string bytes = "file " + std::to_string(i);
    // The index is part of the content, so no two files are equal and no entry can be planned as
    // `same`. The remainder spreads the files over seven folders.
    files.push_back(entry("d" + std::to_string(i % 7) + "/f" + std::to_string(i), bytes));
    write_file(build / files.path(i), bytes);
  }
  // Missing, of another size, a link to the right bytes, a folder.
  const std::vector<std::size_t> missing = {0, 255, 512, 999};
  // The chosen indices, here and in the other groups, lie at both ends of the list and next to
  // multiples of 256, such as 255, 256 and 257. Neighbours have different defects, so a result
  // written to the wrong slot would show.
  const std::vector<std::size_t> resized = {1, 256, 767};
  const std::vector<std::size_t> linked = {257, 511};
  const std::vector<std::size_t> folders = {513, 998};
  std::vector<FileAction> expected(kCount, FileAction::in_place());
  for (std::size_t i : missing) std::filesystem::remove(build / files.path(i));
  // The new text is 20 bytes, while the longest original, such as "file 999", has 8, so the size
  // differs for each index.
  for (std::size_t i : resized) write_file(build / files.path(i), "another size of file");
  for (std::size_t i : linked) {
    // The bytes are copied out before the original is removed, so the link that follows leads to
    // exactly the right content.
    write_file(dir / "elsewhere" / std::to_string(i), read_file(build / files.path(i)));
    std::filesystem::remove(build / files.path(i));
    std::filesystem::create_symlink(dir / "elsewhere" / std::to_string(i), build / files.path(i));
  }
  for (std::size_t i : folders) {
    std::filesystem::remove(build / files.path(i));
    std::filesystem::create_directories(build / files.path(i));
  }
  for (const auto* group : {&missing, &resized, &linked, &folders}) {
    // Nothing is lent and no content repeats, so each spoiled place can only become a download.
    for (std::size_t i : *group) expected[i] = FileAction::download();
  }
  EXPECT_EQ(plan_files(files, build, {}), expected);
}

TEST(Place, HardLinkWhereTheVolumeAllowsCopyElsewhere) {
  TempFolder dir;
  write_file(dir / "src", "content");
  // The probe needs the staging folder. Without it the answer is no, and copying is the fallback.
  EXPECT_FALSE(links_work(dir.path()));  // no staging to probe in
  std::filesystem::create_directories(staging_dir(dir.path()));
  EXPECT_TRUE(links_work(dir.path()));
  // The probe has to tidy up after itself, or its files would stay behind in staging.
  EXPECT_FALSE(std::filesystem::exists(staging_dir(dir.path()) / ".link-probe-a"));
  EXPECT_FALSE(std::filesystem::exists(staging_dir(dir.path()) / ".link-probe-b"));

  ASSERT_TRUE(place_copy(dir / "src", dir / "b" / "linked"));
  EXPECT_EQ(inode_of(dir / "b" / "linked"), inode_of(dir / "src"));

  NoLinksVolume no_links;
  // The same folder now answers no because the volume refuses, which shows that the answer comes
  // from trying a link.
  EXPECT_FALSE(links_work(dir.path(), no_links));
  ASSERT_TRUE(place_copy(dir / "src", dir / "b" / "copied", no_links));
  // Different inodes prove a real copy, and the content check proves that it is complete.
  EXPECT_NE(inode_of(dir / "b" / "copied"), inode_of(dir / "src"));
  EXPECT_EQ(read_file(dir / "b" / "copied"), "content");
}

TEST(Place, NeverWritesThroughALinkAtTheDestination) {
  TempFolder dir;
  write_file(dir / "src", "new");
  write_file(dir / "victim", "precious");
  std::filesystem::create_directories(dir / "b");
  std::filesystem::create_symlink(dir / "victim", dir / "b" / "f");
  // Refusing links forces the copy path, where opening the existing name for writing would follow
  // the link and overwrite the victim.
  NoLinksVolume no_links;
  ASSERT_TRUE(place_copy(dir / "src", dir / "b" / "f", no_links));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "b" / "f"));
  EXPECT_EQ(read_file(dir / "b" / "f"), "new");
  EXPECT_EQ(read_file(dir / "victim"), "precious");
}

TEST(Place, ProbeNeverWritesThroughAPlantedProbe) {
  TempFolder dir;
  std::filesystem::create_directories(staging_dir(dir.path()));
  write_file(dir / "victim", "precious");
  std::filesystem::create_symlink(dir / "victim", staging_dir(dir.path()) / ".link-probe-a");
  // A hard link shares the victim's data without being a symbolic link, so a check for symbolic
  // links alone would miss it. Both probe names have to be cleared before anything is written.
  std::filesystem::create_hard_link(dir / "victim", staging_dir(dir.path()) / ".link-probe-b");
  EXPECT_TRUE(links_work(dir.path()));
  EXPECT_EQ(read_file(dir / "victim"), "precious");
}

TEST(Place, RemovePathTakesLinksNotTheirTargets) {
  TempFolder dir;
  write_file(dir / "target" / "inside", "x");
  std::filesystem::create_directory_symlink(dir / "target", dir / "link");
  ASSERT_TRUE(remove_path(dir / "link"));
  EXPECT_FALSE(std::filesystem::exists(dir / "link"));
  EXPECT_TRUE(std::filesystem::exists(dir / "target" / "inside"));
  // A real folder, unlike the link above, is removed together with what it holds.
  ASSERT_TRUE(remove_path(dir / "target"));
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
  // Removing something that is not there succeeds, so callers need not look first.
  EXPECT_TRUE(remove_path(dir / "never-there"));
}

TEST(Place, MakeRealFolderReplacesALink) {
  TempFolder dir;
  write_file(dir / "outside" / "keep", "x");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "staging");
  ASSERT_TRUE(make_real_folder(dir / "staging"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "staging"));
  // is_directory follows links, so it proves a real folder only together with the check before it.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "staging"));
  EXPECT_TRUE(std::filesystem::exists(dir / "outside" / "keep"));
}

// A place known to be empty is linked without a look first; whatever took
// it after all is cleared the whole way, a link never written through.
TEST(Place, NewPlacesAreLinkedAndWhatTookOneIsCleared) {
  TempFolder dir;
  write_file(dir / "src", "content");
  write_file(dir / "victim", "precious");
  // One record is passed to all three calls. After a call its `last` names the folder that the
  // file was placed in.
  MadeFolder made;
  ASSERT_TRUE(place_new(dir / "src", dir / "b" / "d" / "one", system_volume(), made));
  EXPECT_EQ(inode_of(dir / "b" / "d" / "one"), inode_of(dir / "src"));
  EXPECT_EQ(made.last, dir / "b" / "d");

  // The folder is the one `made` already remembers, so the only obstacle is the link that has
  // taken the final name.
  std::filesystem::create_symlink(dir / "victim", dir / "b" / "d" / "two");
  ASSERT_TRUE(place_new(dir / "src", dir / "b" / "d" / "two", system_volume(), made));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "b" / "d" / "two"));
  // Once the link is cleared, the place still gets a hard link and does not fall back to a copy.
  EXPECT_EQ(inode_of(dir / "b" / "d" / "two"), inode_of(dir / "src"));
  EXPECT_EQ(read_file(dir / "victim"), "precious");

  NoLinksVolume no_links;
  // This place needs a folder other than the remembered one, on a volume that refuses links, so
  // folder making and copying are tested together.
  ASSERT_TRUE(place_new(dir / "src", dir / "b" / "e" / "three", no_links, made));
  EXPECT_EQ(read_file(dir / "b" / "e" / "three"), "content");
  EXPECT_NE(inode_of(dir / "b" / "e" / "three"), inode_of(dir / "src"));
}

// A folder the clearing leaves without a file holds nothing in place.
TEST(Plan, AnEmptiedFolderCountsNoFileAndPlansNothingInPlace) {
  TempFolder dir;
  const auto build = dir / "b";
  write_file(build / "stray", "not named");
  const manifest::FileTable files = {entry("a", "aaaa"), entry("b", "aaaa")};
  auto kept = remove_unnamed(build, files);
  ASSERT_TRUE(kept);
  // Entries are counted by what is found on disk, not by what the manifest names: two names and no
  // file give 0.
  EXPECT_EQ(*kept, 0u);
  write_file(build / "a", "aaaa");
  kept = remove_unnamed(build, files);
  ASSERT_TRUE(kept);
  // Only `a` exists, so the count is 1 although `b` names the same content.
  EXPECT_EQ(*kept, 1u);
  EXPECT_EQ(plan_files(files, build, {}),
            (std::vector<FileAction>{FileAction::in_place(), FileAction::same(0)}));
  // The file `a` is on disk and would be in place, but AllAbsent makes the plan treat each place
  // as empty. That fits only when the caller knows the folder holds none of the files.
  EXPECT_EQ(plan_files(files, build, {}, Places::AllAbsent),
            (std::vector<FileAction>{FileAction::download(), FileAction::same(0)}));
  // A build folder that does not exist is no error and gives the same plan as AllAbsent.
  EXPECT_EQ(plan_files(files, dir / "missing", {}),
            (std::vector<FileAction>{FileAction::download(), FileAction::same(0)}));
}

}  // namespace
}  // namespace engine
