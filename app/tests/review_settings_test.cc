// A launcher.json that loading could neither use nor move aside stays the
// player's file for the whole run: a later save by a settings command does
// not replace it either, until it can be moved to launcher.json.bad.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/settings/settings.h"
#include "platform/random.h"
#include "platform/testsupport/fixed_random.h"
#include "testsupport/temp_folder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

LauncherSettings changed_channel() {
  LauncherSettings settings = default_settings();
  settings.install_id = "00000000000000000000000000000000";
  settings.channel = "dev";
  return settings;
}

TEST(HeldSettingsFile, AnUnparsableFileThatCouldNotBeMovedSurvivesLaterSaves) {
  TempFolder temp;
  const fs::path file = settings_file(temp.path());
  const fs::path bad = settings_bad_file(temp.path());
  // A folder with content at launcher.json.bad: no file can be renamed there.
  fs::create_directories(bad / "full");
  write_file(file, "{broken");
  platform::FixedRandom random({0x01});
  EXPECT_EQ(load_settings(temp.path(), random).channel, "pre-alpha");

  auto saved = save_settings(changed_channel(), temp.path());
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
  EXPECT_EQ(read_file(file), "{broken");
  EXPECT_FALSE(fs::exists(settings_temp_file(temp.path())));

  // Once the way is free, the next save moves the file aside and writes.
  fs::remove_all(bad);
  ASSERT_TRUE(save_settings(changed_channel(), temp.path()));
  EXPECT_EQ(read_file(bad), "{broken");
  EXPECT_NE(read_file(file).find("\"channel\": \"dev\""), std::string::npos);
}

TEST(HeldSettingsFile, AnUnreadableEntryThatCouldNotBeMovedSurvivesLaterSaves) {
  TempFolder temp;
  const fs::path file = settings_file(temp.path());
  fs::create_directories(settings_bad_file(temp.path()) / "full");
  // A link loop cannot be read, whoever runs the test.
  fs::create_symlink("launcher.json", file);
  platform::FixedRandom random({0x01});
  (void)load_settings(temp.path(), random);

  EXPECT_FALSE(save_settings(changed_channel(), temp.path()));
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::read_symlink(file), "launcher.json");
}

TEST(HeldSettingsFile, AFileRemovedMeanwhileNoLongerHoldsSavesBack) {
  TempFolder temp;
  const fs::path file = settings_file(temp.path());
  fs::create_directories(settings_bad_file(temp.path()) / "full");
  write_file(file, "{broken");
  platform::FixedRandom random({0x01});
  (void)load_settings(temp.path(), random);

  fs::remove(file);
  ASSERT_TRUE(save_settings(changed_channel(), temp.path()));
  EXPECT_NE(read_file(file).find("\"channel\": \"dev\""), std::string::npos);
  EXPECT_TRUE(fs::is_directory(settings_bad_file(temp.path()) / "full"));
}

TEST(HeldSettingsFile, AFileThatWasMovedAsideAtLoadHoldsNothingBack) {
  TempFolder temp;
  write_file(settings_file(temp.path()), "{broken");
  platform::FixedRandom random({0x01});
  (void)load_settings(temp.path(), random);
  ASSERT_EQ(read_file(settings_bad_file(temp.path())), "{broken");

  write_file(settings_bad_file(temp.path()), "the player's next look at it");
  ASSERT_TRUE(save_settings(changed_channel(), temp.path()));
  EXPECT_EQ(read_file(settings_bad_file(temp.path())), "the player's next look at it");
}

}  // namespace
}  // namespace launcher
