/*
 * Runs a check and then an apply against folders on disk, and tells by inode number whether a file
 * of the new build was linked from an installed build or fetched anew. Each test installs older
 * builds directly, publishes build 42, calls check_channel and hands the `checked` value it
 * returns to apply_build. The first test disturbs the current build between those two calls, so
 * that order is what it rests on: a disturbance before the check would simply be seen by it. The
 * second test varies which installed builds can lend the same file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>

#include "engine/apply.h"
#include "engine/check.h"
#include "install_helpers.h"

namespace engine {
namespace {

using test::File;
using test::install_directly;
using test::Site;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

// Equal numbers on one file system mean two names of one file, so the tests read equality as
// "linked". lstat does not follow a symbolic link, so a link at readme.txt gives its own number
// and not its target's.
ino_t inode_of(const std::filesystem::path& path) {
  // Zeroed because the result of lstat is not looked at: a path that is gone gives 0, which is how
  // "readme removed" compares unequal to the new build's file.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_ino;
}

// The install of a checked update links what the check saw the current
// build lend, at the same path or another, without looking at it again; a
// place that changed after the check is found by the verification and
// fetched, and the build ends as if the apply had looked itself.
TEST(CheckedApply, TakesTheCheckLooksAndFetchesWhatChangedSince) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& old_folder, const TempFolder& dir)> after;
    bool readme_linked;
  };
  const std::vector<Case> cases = {
      {"as checked", [](const auto&, const auto&) {}, true},
      {"readme removed",
       [](const auto& old, const auto&) { std::filesystem::remove(old / "readme.txt"); }, false},
      {"readme changed, same size",
       [](const auto& old, const auto&) {
         // "HELLO" has the same 5 bytes of length as "hello", so a look at the size alone would
         // take it for unchanged.
         std::filesystem::remove(old / "readme.txt");
         write_file(old / "readme.txt", "HELLO");
       },
       false},
      {"readme now a folder",
       [](const auto& old, const auto&) {
         // The file has to go first, since create_directories cannot make a folder where a regular
         // file stands.
         std::filesystem::remove(old / "readme.txt");
         std::filesystem::create_directories(old / "readme.txt" / "inside");
       },
       false},
      {"readme now a link to its copy",
       [](const auto& old, const auto& dir) {
         // The copy holds the right bytes, so reading through the link would find nothing wrong;
         // only the kind of the entry tells.
         write_file(dir / "copy" / "readme.txt", "hello");
         std::filesystem::remove(old / "readme.txt");
         std::filesystem::create_symlink(dir / "copy" / "readme.txt", old / "readme.txt");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    Site site;
    const EngineConfig config = site.config(dir);
    const std::vector<File> old_files = {{"bin/game", test::content("game", 3000)},
                                         {"data/base.pak", test::content("pak", 5000)},
                                         {"data/old.pak", test::content("moved", 700)},
                                         {"readme.txt", "hello"}};
    install_directly(config, "dev", site.publish(41, old_files), old_files);
    std::vector<File> new_files = old_files;
    // Still 3000 bytes but with new content, so no installed file can lend it.
    new_files[0].bytes = test::content("game 42", 3000);
    new_files[2].path = "data/new.pak";
    site.publish(site.manifest_of(42, new_files, "2026-12-02T00:00:00Z"), new_files);
    auto checked = check_channel(config, "dev");
    ASSERT_TRUE(checked) << checked.error().message();
    // 3000 is bin/game alone: the 5000 of base.pak, the 700 of the moved pak and the 5 of the
    // readme are already in build 41 and do not count.
    ASSERT_EQ(checked->outcome, CheckOutcome(UpdateAvailable{41, 42, 3000}));

    const auto root = channel_root(config.install_dir, "dev");
    const auto old_folder = build_dir(root, 41);
    c.after(old_folder, dir);
    std::atomic<bool> cancel{false};
    JobContext job{cancel, {}};
    auto applied = apply_build(config, "dev", checked->checked, job);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, 42u);

    const auto folder = build_dir(root, 42);
    for (const File& f : new_files) {
      EXPECT_EQ(read_file(folder / f.path), f.bytes) << f.path;
      EXPECT_TRUE(
          std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / f.path)))
          << f.path;
    }
    EXPECT_EQ(inode_of(folder / "data/base.pak"), inode_of(old_folder / "data/base.pak"));
    // The path differs between the builds, so this link can only come from matching the content.
    EXPECT_EQ(inode_of(folder / "data/new.pak"), inode_of(old_folder / "data/old.pak"));
    // Compares two truth values, so a false case demands a separate file and does not merely
    // tolerate one.
    EXPECT_EQ(inode_of(folder / "readme.txt") == inode_of(old_folder / "readme.txt"),
              c.readme_linked);
  }
}

// A lower build still lends first: the check's looks fill in only what the
// builds before the current one do not lend.
TEST(CheckedApply, ALowerBuildLendsBeforeTheCurrentOne) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const std::vector<File> old_files = {{"bin/game", test::content("game", 3000)},
                                       {"readme.txt", "hello"}};
  // Build 40 holds only the readme, with the same bytes as in build 41, so both builds could lend
  // it.
  install_directly(config, "dev", site.publish(40, {old_files[1]}), {old_files[1]}, false);
  install_directly(config, "dev", site.publish(41, old_files), old_files);
  std::vector<File> new_files = old_files;
  new_files[0].bytes = test::content("game 42", 3000);
  site.publish(site.manifest_of(42, new_files, "2026-12-02T00:00:00Z"), new_files);
  auto checked = check_channel(config, "dev");
  ASSERT_TRUE(checked) << checked.error().message();

  std::atomic<bool> cancel{false};
  JobContext job{cancel, {}};
  auto applied = apply_build(config, "dev", checked->checked, job);
  ASSERT_TRUE(applied) << applied.error().message();
  const auto root = channel_root(config.install_dir, "dev");
  // Build 40 is gone with the clean-up, its file kept by the new build.
  EXPECT_NE(inode_of(build_dir(root, 42) / "readme.txt"),
            inode_of(build_dir(root, 41) / "readme.txt"));
  EXPECT_EQ(read_file(build_dir(root, 42) / "readme.txt"), "hello");
}

}  // namespace
}  // namespace engine
