/*
 * Covers the files the updater keeps below the launcher folder: atomic writes, the choice to
 * install on start, and clearing the updates folder. A write goes to a temporary file beside the
 * target and is then renamed over it; the choice is nothing but the presence of an empty file,
 * updates/install-on-start. The failures are provoked by folders and files standing in the way,
 * which stop root as well, unlike permission bits.
 */
#include "updater/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "feed_fixture.h"
#include "testsupport/temp_folder.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

TEST(UpdaterFiles, AnAtomicWriteLeavesOnlyTheTargetAndAFailedRenameTheOldOne) {
  TempFolder dir;
  // The folder updates does not exist yet; the write makes it.
  const fs::path target = dir / "updates" / "latest.json";
  ASSERT_TRUE(write_file_atomically(target, "first"));
  ASSERT_TRUE(write_file_atomically(target, "second"));
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(names_in(dir / "updates"), std::vector<std::string>{"latest.json"});

  // A folder with something in it cannot be renamed over.
  const fs::path blocked = dir / "blocked" / "latest.json";
  write_file(blocked / "inside", "x");
  auto failed = write_file_atomically(blocked, "new");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message().rfind("placing " + blocked.string() + ": ", 0), 0u);
  EXPECT_EQ(read_file(blocked / "inside"), "x");
  // The temporary name swaps the extension, latest.json to latest.tmp, and the file stays behind
  // when the rename fails.
  EXPECT_EQ(read_file(dir / "blocked" / "latest.tmp"), "new");
}

TEST(UpdaterFiles, TheChoiceIsAnEmptyFileThatOnlyAFileCountsAs) {
  TempFolder dir;
  const fs::path launcher = dir / "launcher";
  // Withdrawing a choice never made succeeds, even with no launcher folder there.
  EXPECT_TRUE(set_install_on_start(launcher, false));
  EXPECT_FALSE(install_on_start_chosen(launcher));
  ASSERT_TRUE(set_install_on_start(launcher, true));
  ASSERT_TRUE(set_install_on_start(launcher, true));
  EXPECT_TRUE(install_on_start_chosen(launcher));
  EXPECT_EQ(names_in(launcher / "updates"), std::vector<std::string>{"install-on-start"});
  EXPECT_EQ(fs::file_size(launcher / "updates" / "install-on-start"), 0u);
  ASSERT_TRUE(set_install_on_start(launcher, false));
  EXPECT_FALSE(install_on_start_chosen(launcher));

  fs::create_directories(launcher / "updates" / "install-on-start");
  EXPECT_FALSE(install_on_start_chosen(launcher));
  fs::remove(launcher / "updates" / "install-on-start");
  write_file(dir / "elsewhere", "");
  // The link leads to a regular file and still does not count, so the test for the choice must not
  // follow links.
  fs::create_symlink(dir / "elsewhere", launcher / "updates" / "install-on-start");
  EXPECT_FALSE(install_on_start_chosen(launcher));
}

TEST(UpdaterFiles, AFailedWriteOfTheChoiceNamesTheFileItWasWriting) {
  TempFolder dir;
  const fs::path launcher = dir / "launcher";
  // A folder with content where the temporary file goes cannot be replaced.
  write_file(launcher / "updates" / "install-on-start.tmp" / "inside", "x");
  auto failed = set_install_on_start(launcher, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), UpdaterError::Kind::Io);
  const std::string temp = (launcher / "updates" / "install-on-start.tmp").string();
  // The error names the .tmp file, where the write failed, and not the choice's own file.
  EXPECT_EQ(failed.error().text(), "writing " + temp);

  // Where the folder itself cannot be made, that is what the error says.
  TempFolder other;
  write_file(other / "data", "a file, not a folder");
  // data is a file, so no folder can be made below it.
  auto no_folder = set_install_on_start(other / "data" / "launcher", true);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().text(), "creating the updates folder");

  // A file standing at the folder's name is not ours: a folder takes its
  // place.
  write_file(other / "launcher" / "updates", "a file, not a folder");
  ASSERT_TRUE(set_install_on_start(other / "launcher", true));
  EXPECT_TRUE(install_on_start_chosen(other / "launcher"));
}

TEST(UpdaterFiles, ClearingRemovesTheCacheButNotTheMarkers) {
  TempFolder dir;
  const fs::path launcher = dir / "launcher";
  write_file(launcher / "updates" / "QuennithSetup-0.2.0.exe", "x");
  write_file(launcher / "updates" / "sub" / "deep", "y");
  write_file(launcher / "accepted-stable", "2026-10-01T00:00:00Z");
  clear_updates(launcher);
  EXPECT_FALSE(fs::exists(launcher / "updates"));
  // The marker lies beside updates, not in it. Losing it would let a feed issued before the last
  // accepted one pass again.
  EXPECT_EQ(read_file(launcher / "accepted-stable"), "2026-10-01T00:00:00Z");
  clear_updates(launcher);  // nothing there: nothing to report
}

}  // namespace
}  // namespace updater
