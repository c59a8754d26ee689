/*
 * Checks the autostart entry from its text to its effect: how the program's path is quoted, which
 * folder the entry goes to, and how turning the setting on or off changes the file. The fixture's
 * tests mostly put an entry in a temporary folder, through write_autostart or by hand, and then
 * ask autostart_matches whether it counts as on for a given program path. The last two tests go
 * through LinuxComputer instead and look at how failures come back.
 */
#include "system/autostart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testsupport/map_environment.h"
#include "system/computer.h"
#include "testsupport/other_user.h"
#include "testsupport/temp_folder.h"

namespace qn::system {
namespace {

using Vars = std::map<std::string, std::string>;

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

TEST(ExecQuoting, ReservedCharactersAreEscapedInsideDoubleQuotes) {
  EXPECT_EQ(exec_quoted("/opt/quennith/launcher"), "\"/opt/quennith/launcher\"");
  // The dollar sign, backquote, double quote and backslash each gain a backslash, while the
  // percent sign is doubled, because Exec reads a single one as the start of a field code. The
  // blank stays as it is, being inside the quotes.
  EXPECT_EQ(exec_quoted("/home/a b/$x`y\"z\\w%1"), "\"/home/a b/\\$x\\`y\\\"z\\\\w%%1\"");
  // In the file the backslashes of the quoting are escaped once more.
  EXPECT_EQ(desktop_value_escaped(exec_quoted("/a\\b")), "\"/a\\\\\\\\b\"");
  // A raw line feed would end the value's line in the file, so it has to become a backslash and an
  // n.
  EXPECT_EQ(desktop_value_escaped("a\nb\tc\rd"), "a\\nb\\tc\\rd");
}

TEST(AutostartFolder, ConfigHomeOrTheHomesConfigFolder) {
  EXPECT_EQ(
      autostart_folder(platform::MapEnvironment(Vars{{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}})),
      fs::path("/c/autostart"));
  // A relative XDG_CONFIG_HOME is passed over as if it were unset, and HOME decides.
  EXPECT_EQ(
      autostart_folder(platform::MapEnvironment(Vars{{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}})),
      fs::path("/h/.config/autostart"));
  EXPECT_EQ(autostart_folder(platform::MapEnvironment(Vars{{"HOME", "/h"}})),
            fs::path("/h/.config/autostart"));
  // An empty HOME gives no folder at all, rather than a path relative to wherever the program
  // runs.
  EXPECT_EQ(autostart_folder(platform::MapEnvironment(Vars{{"HOME", ""}})), std::nullopt);
}

// The fixture does not create config/autostart, so a test that begins with write_autostart also
// checks that the missing folders are made.
class AutostartTest : public ::testing::Test {
 protected:
  fs::path folder() const { return temp_.path() / "config" / "autostart"; }
  fs::path entry() const { return folder() / kAutostartFileName; }
  TempFolder temp_{"qn-autostart"};
};

TEST_F(AutostartTest, OnWritesAnEntryThatStartsThisProgramAtSignIn) {
  const std::string program = "/opt/My Games/quennith-launcher";
  ASSERT_TRUE(write_autostart(folder(), program, true));
  const std::string text = read_file(entry());
  // With position 0, rfind can match at the start alone, so this asks whether the text begins with
  // the group's header.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  // The line feeds at both ends make this match a whole line, so a further argument after
  // --at-sign-in would fail it.
  EXPECT_NE(text.find("\nExec=\"/opt/My Games/quennith-launcher\" --at-sign-in\n"),
            std::string::npos);
  EXPECT_TRUE(autostart_matches(folder(), program));
  EXPECT_FALSE(fs::exists(entry().string() + ".tmp"));
}

TEST_F(AutostartTest, AMovedOrReplacedProgramReadsAsOff) {
  const std::string program = "/opt/q/quennith-launcher";
  ASSERT_TRUE(write_autostart(folder(), program, true));
  EXPECT_FALSE(autostart_matches(folder(), "/opt/elsewhere/quennith-launcher"));
  EXPECT_FALSE(autostart_matches(folder(), "/opt/q/Quennith-launcher")) << "case counts here";
  // Linux adds this suffix to the target of /proc/self/exe once the running file is unlinked, so
  // such a path must not pass for the program in the entry.
  EXPECT_FALSE(autostart_matches(folder(), program + " (deleted)"));
  // Turning it on again rewrites the entry for the new place.
  ASSERT_TRUE(write_autostart(folder(), "/opt/elsewhere/quennith-launcher", true));
  EXPECT_TRUE(autostart_matches(folder(), "/opt/elsewhere/quennith-launcher"));
}

// The command is compared as text, not by what a desktop would run: the unquoted path and the
// doubled blank stand for the same command, yet read as off. CR LF line ends are tolerated. Exec
// counts under [Desktop Entry] and not under another group, and Hidden=true or
// X-GNOME-Autostart-enabled=false switches a matching entry off.
TEST_F(AutostartTest, EntriesThatDoNotStartThisProgramReadAsOff) {
  const std::string program = "/opt/q/launcher";
  const std::string exec = "Exec=\"/opt/q/launcher\" --at-sign-in\n";
  struct Case {
    const char* what;
    std::string text;
    bool on;
  };
  const Case cases[] = {
      {"ours", "[Desktop Entry]\nType=Application\n" + exec, true},
      {"with CR LF", "[Desktop Entry]\r\nExec=\"/opt/q/launcher\" --at-sign-in\r\n", true},
      {"hidden", "[Desktop Entry]\n" + exec + "Hidden=true\n", false},
      {"disabled", "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n", false},
      {"unquoted", "[Desktop Entry]\nExec=/opt/q/launcher --at-sign-in\n", false},
      {"two blanks", "[Desktop Entry]\nExec=\"/opt/q/launcher\"  --at-sign-in\n", false},
      {"another argument", "[Desktop Entry]\nExec=\"/opt/q/launcher\" --AT-SIGN-IN\n", false},
      {"another group", "[Desktop Action x]\n" + exec, false},
      {"no Exec", "[Desktop Entry]\nType=Application\n", false},
  };
  for (const Case& c : cases) {
    write_file(entry(), c.text);
    EXPECT_EQ(autostart_matches(folder(), program), c.on) << c.what;
  }
}

TEST_F(AutostartTest, OffRemovesTheEntryAndIsHarmlessTwice) {
  // A missing file reads as off, and removing what is not there succeeds, both before the first
  // entry and after its removal.
  EXPECT_FALSE(autostart_matches(folder(), "/opt/q/launcher"));
  EXPECT_TRUE(write_autostart(folder(), "/opt/q/launcher", false));
  ASSERT_TRUE(write_autostart(folder(), "/opt/q/launcher", true));
  ASSERT_TRUE(write_autostart(folder(), "/opt/q/launcher", false));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(write_autostart(folder(), "/opt/q/launcher", false));
}

TEST_F(AutostartTest, AReadOnlyConfigFolderFailsAndChangesNothing) {
  const std::string old_entry = "[Desktop Entry]\nExec=\"/old/launcher\" --at-sign-in\n";
  write_file(entry(), old_entry);
  // The outer folders stay searchable for others, so the other user can reach the entry and the
  // failure comes from the autostart folder, whose mode grants write to nobody. The old entry has
  // to be written before these modes are set.
  fs::permissions(temp_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(temp_.path() / "config",
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  fs::permissions(entry(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const fs::path config = folder();
  // Root would pass over the permission bits, hence the other user. The lambda returns the first
  // wrong step as text, or an empty string when everything went as expected.
  const std::string why = testsupport::as_other_user([&]() -> std::string {
    LinuxPlaces places;
    places.autostart_folder = config;
    LinuxComputer computer(places);
    auto on = computer.set_start_at_sign_in("/new/launcher", true);
    if (on) return "turning on succeeded";
    if (on.error().find("Permission denied (os error 13)") == std::string::npos) {
      return "on: " + on.error();
    }
    // Removing a file takes write permission on its folder, so this must fail too, and the entry
    // must still read as on afterwards.
    auto off = computer.set_start_at_sign_in("/old/launcher", false);
    if (off) return "turning off succeeded";
    if (!computer.starts_at_sign_in("/old/launcher")) return "the old entry no longer reads";
    return "";
  });
  EXPECT_EQ(why, "");
  EXPECT_EQ(read_file(entry()), old_entry);
  EXPECT_FALSE(fs::exists(entry().string() + ".tmp"));
}

TEST(AutostartWithoutHome, TurningOnFails) {
  // With the places left at their defaults, asking simply answers off, while turning on must
  // report that it failed.
  LinuxComputer computer(LinuxPlaces{});
  EXPECT_FALSE(computer.starts_at_sign_in("/opt/q/launcher"));
  EXPECT_FALSE(computer.set_start_at_sign_in("/opt/q/launcher", true));
}

}  // namespace
}  // namespace qn::system
