// Loading and saving launcher.json on a real file system: every way the file
// can be missing, unreadable or unparsable ends with usable settings, and no
// file the player had is ever overwritten.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launcher/settings/settings.h"
#include "launcher/settings/settings_format.h"
#include "platform/random.h"
#include "platform/testsupport/fixed_random.h"
#include "testsupport/other_user.h"
#include "testsupport/temp_folder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

// Runs load_settings and save_settings against a fresh temporary folder and compares both the
// returned record and the bytes left on disk. A load that finds no identity draws one from the
// random source and saves the whole record; a load that finds one leaves the file as it is.
// Content that can't be read or parsed is first renamed to the .bad name, and only after that
// rename works is a fresh file written. A save goes through a temporary file, so the tests also
// look for leftovers under that name. The fixed random source makes the new identity, and with it
// the whole written file, predictable.
constexpr char kFixedId[] = "00112233445566778899aabbccddeeff";

// The file that loading writes from the defaults with kFixedId.
constexpr char kDefaultFile[] =
    "{\n"
    "  \"channel\": \"pre-alpha\",\n"
    "  \"install_id\": \"00112233445566778899aabbccddeeff\",\n"
    "  \"install_dir\": null,\n"
    "  \"dl_base\": null,\n"
    "  \"gateway\": null,\n"
    "  \"pair_page\": null,\n"
    "  \"bandwidth_limit\": 0,\n"
    "  \"close_on_play\": false,\n"
    "  \"crash_reports\": false,\n"
    "  \"launcher_feed\": \"stable\"\n"
    "}";

// Googletest builds a new fixture object for each test, so no test sees another's files. Within
// one test the folder persists between calls, which the tests that load twice or loop over cases
// depend on.
class SettingsFileTest : public ::testing::Test {
 protected:
  // Sixteen bytes, two hex digits each, spell kFixedId: 0x00 gives "00", 0x11 gives "11", up to
  // 0xff giving "ff". Tests that load in a loop expect this same identity every round, so the
  // length must stay at what one identity uses.
  SettingsFileTest()
      : random_({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd,
                 0xee, 0xff}) {}

  fs::path dir() const { return temp_.path(); }
  fs::path file() const { return settings_file(dir()); }
  fs::path bad() const { return settings_bad_file(dir()); }
  LauncherSettings load() { return load_settings(dir(), random_); }

  // The record expected whenever loading had to make an identity. A test that expects the file's
  // own identity starts from default_settings() instead.
  static LauncherSettings defaults_with_id() {
    LauncherSettings expected = default_settings();
    expected.install_id = kFixedId;
    return expected;
  }

  TempFolder temp_;
  platform::FixedRandom random_;
};

TEST_F(SettingsFileTest, FirstStartMakesAnIdentityAndWritesEveryKey) {
  EXPECT_EQ(load(), defaults_with_id());
  // The whole text is compared, so the order of keys, the two-space indent, the nulls and the
  // absence of a final newline are all pinned. A new setting has to be added to kDefaultFile too.
  EXPECT_EQ(read_file(file()), kDefaultFile);
  EXPECT_FALSE(fs::exists(bad()));
  EXPECT_FALSE(fs::exists(settings_temp_file(dir())));
}

TEST_F(SettingsFileTest, SystemRandomGivesThirtyTwoLowerCaseHexDigits) {
  // The overload without a random source is used here, so only the form of the identity can be
  // checked: 16 bytes make 32 digits.
  const LauncherSettings first = load_settings(dir());
  ASSERT_EQ(first.install_id.size(), 32u);
  EXPECT_EQ(first.install_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The next start keeps it.
  EXPECT_EQ(load_settings(dir()).install_id, first.install_id);
}

TEST_F(SettingsFileTest, MissingDataFolderIsCreatedOnSave) {
  // Two levels are missing, so creating just the last folder would not be enough.
  const fs::path nested = dir() / "a" / "b";
  EXPECT_EQ(load_settings(nested, random_), defaults_with_id());
  EXPECT_EQ(read_file(settings_file(nested)), kDefaultFile);
}

TEST_F(SettingsFileTest, EmptyObjectTakesEveryDefaultAndIsRewritten) {
  write_file(file(), "{}");
  EXPECT_EQ(load(), defaults_with_id());
  EXPECT_EQ(read_file(file()), kDefaultFile);
  // An object without keys is valid, so the missing identity causes a save but nothing is moved
  // aside.
  EXPECT_FALSE(fs::exists(bad()));
}

TEST_F(SettingsFileTest, AFileWithAnIdentityIsNotRewritten) {
  // Repairs happen in memory; the file changes only at the next save.
  const std::string text =
      R"({"channel": "Pre-Alpha", "install_id": "x", "bandwidth_limit": 3145728,)"
      R"( "launcher_feed": "Test", "unknown": {"kept": [1, 2]}})";
  write_file(file(), text);
  // The odd values come back as defaults: "Pre-Alpha" as "pre-alpha", 3145728 as 0 and "Test" as
  // "stable". The identity "x" is kept, so any text that isn't empty counts as one, whatever its
  // length or digits.
  LauncherSettings expected = default_settings();
  expected.install_id = "x";
  EXPECT_EQ(load(), expected);
  EXPECT_EQ(read_file(file()), text);
}

TEST_F(SettingsFileTest, AnEmptyIdentityIsReplacedAndTheOtherValuesKept) {
  write_file(file(), R"({"install_id": "", "channel": "test", "close_on_play": true,)"
                     R"( "unknown": "gone after the save"})");
  LauncherSettings expected = defaults_with_id();
  expected.channel = "test";
  expected.close_on_play = true;
  EXPECT_EQ(load(), expected);
  // The save writes the record and not the old text, so a key the record has no field for is lost
  // at this point.
  const std::string saved = read_file(file());
  EXPECT_NE(saved.find("\"channel\": \"test\""), std::string::npos);
  EXPECT_NE(saved.find("\"close_on_play\": true"), std::string::npos);
  EXPECT_EQ(saved.find("unknown"), std::string::npos);
}

// Bytes that are not settings: each is moved to launcher.json.bad (replacing
// an older one) and a fresh file is written in its place.
TEST_F(SettingsFileTest, UnparsableFilesAreMovedAsideAndReplaced) {
  // 10,000 levels in only 20,000 bytes: a parser that recursed without a limit could run out of
  // stack here.
  const std::string nested_arrays = std::string(10000, '[') + std::string(10000, ']');
  // Many cases carry the valid identity "a", so getting kFixedId back proves that nothing is
  // salvaged from a file with one bad part. The large cap is 2^64, one more than 64 unsigned bits
  // hold; 1048576.0 is a whole number but is still refused for how it is written. Eleven array
  // values are one more than the ten keys of kDefaultFile.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"only white space", " \n\t\r"},
      {"truncated", R"({"channel": "test", "install_id": "ab)"},
      {"not UTF-8", "{\"channel\": \"te\xff\xfest\", \"install_id\": \"a\"}"},
      {"byte-order mark", "\xef\xbb\xbf{\"install_id\": \"a\"}"},
      {"text after the object", R"({"install_id": "a"} x)"},
      {"second object", R"({"install_id": "a"}{})"},
      {"key twice", R"({"install_id": "a", "channel": "test", "channel": "dev"})"},
      {"key twice, first null", R"({"install_id": "a", "dl_base": null, "dl_base": "x"})"},
      {"nested 10,000 deep", nested_arrays},
      {"nested 10,000 deep in a key", "{\"channel\": " + nested_arrays + "}"},
      {"negative cap", R"({"install_id": "a", "bandwidth_limit": -1})"},
      {"cap with a fraction", R"({"install_id": "a", "bandwidth_limit": 1048576.0})"},
      {"cap with an exponent", R"({"install_id": "a", "bandwidth_limit": 1e6})"},
      {"cap too large", R"({"install_id": "a", "bandwidth_limit": 18446744073709551616})"},
      {"cap as a string", R"({"install_id": "a", "bandwidth_limit": "0"})"},
      {"flag as a string", R"({"install_id": "a", "close_on_play": "true"})"},
      {"flag as a number", R"({"install_id": "a", "crash_reports": 1})"},
      {"null channel", R"({"install_id": "a", "channel": null})"},
      {"null feed", R"({"install_id": "a", "launcher_feed": null})"},
      {"folder as a number", R"({"install_id": "a", "install_dir": 5})"},
      {"eleven array values",
       R"(["test", "a", null, null, null, null, 0, false, false, "test", 1])"},
      {"array value of the wrong type", R"(["test", 5])"},
      {"a string", R"("settings")"},
      {"a number", "42"},
      {"null", "null"},
      {"trailing comma", R"({"install_id": "a",})"},
      {"single quotes", R"({'install_id': 'a'})"},
      {"comment", "{\"install_id\": \"a\" /* note */}"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // Written anew each round, so that every case has to replace an existing .bad file.
    write_file(bad(), "an older bad file");
    write_file(file(), bytes);
    EXPECT_EQ(load(), defaults_with_id());
    EXPECT_EQ(read_file(bad()), bytes);
    EXPECT_EQ(read_file(file()), kDefaultFile);
  }
}

TEST_F(SettingsFileTest, DeepNestingInAnUnknownKeyIsSkipped) {
  const std::string nested = std::string(10000, '[') + std::string(10000, ']');
  // The channel stands after the nested value, so it is read only if the parser finds the exact
  // end of what it skips. The same nesting under the known key "channel" makes the file
  // unparsable.
  write_file(file(), "{\"install_id\": \"a\", \"extra\": " + nested + ", \"channel\": \"dev\"}");
  LauncherSettings expected = default_settings();
  expected.install_id = "a";
  expected.channel = "dev";
  EXPECT_EQ(load(), expected);
  EXPECT_FALSE(fs::exists(bad()));
}

TEST_F(SettingsFileTest, AFileUpToTheLimitIsReadWhole) {
  // A valid file whose bulk is one member the launcher does not know: it
  // loads, and the member is gone from the file after the save.
  std::string big = "{\"channel\": \"test\", \"padding\": \"";
  // The 2 leaves room for the closing quote and brace, so the file ends exactly on the limit. It
  // has no identity, which is what makes the load save.
  big.append(kSettingsFileMaxBytes - big.size() - 2, 'p');
  big.append("\"}");
  ASSERT_EQ(big.size(), kSettingsFileMaxBytes);
  write_file(file(), big);
  LauncherSettings expected = defaults_with_id();
  expected.channel = "test";
  EXPECT_EQ(load(), expected);
  // The rewritten file can only be this small if the padding is gone.
  EXPECT_LT(fs::file_size(file()), 1024u);
  EXPECT_FALSE(fs::exists(bad()));
}

TEST_F(SettingsFileTest, FilesPastTheLimitAreUnreadableAndMovedAsideUnread) {
  const std::string settings = R"({"channel": "test", "install_id": "mine"})";
  // One byte too many of what would otherwise be valid settings, and a
  // sparse 2 GB file, which read whole would cost seconds and gigabytes of
  // memory at every start.
  const std::uintmax_t sizes[] = {kSettingsFileMaxBytes + 1, 2000000000u};
  for (const std::uintmax_t size : sizes) {
    SCOPED_TRACE(size);
    if (size <= 2 * kSettingsFileMaxBytes) {
      // Spaces after an object are valid JSON, so the size alone can be the reason for refusing
      // this file.
      write_file(file(), settings + std::string(size - settings.size(), ' '));
    } else {
      write_file(file(), settings);
      // Growing the file this way adds zero bytes without writing them, which keeps the test
      // quick.
      fs::resize_file(file(), size);
    }
    EXPECT_EQ(load(), defaults_with_id());
    // Only the size is compared; reading the content back would take the memory the load is meant
    // to spare.
    EXPECT_EQ(fs::file_size(bad()), size);
    EXPECT_EQ(read_file(file()), kDefaultFile);
  }
}

TEST_F(SettingsFileTest, HundredMegabytesOfGarbageAreMovedAside) {
  const std::uintmax_t size = std::uintmax_t{100} * 1024 * 1024;
  // Unlike the sparse file above, these bytes are really written.
  write_file(file(), std::string(size, '{'));
  EXPECT_EQ(load(), defaults_with_id());
  EXPECT_EQ(fs::file_size(bad()), size);
  EXPECT_EQ(read_file(file()), kDefaultFile);
}

TEST_F(SettingsFileTest, AFolderNamedLikeTheFileIsMovedAsideWithItsContent) {
  fs::create_directories(file() / "inside");
  write_file(file() / "inside" / "note", "keep me");
  EXPECT_EQ(load(), defaults_with_id());
  // A rename takes the folder's whole tree along, so nothing inside has to be copied.
  EXPECT_EQ(read_file(bad() / "inside" / "note"), "keep me");
  EXPECT_EQ(read_file(file()), kDefaultFile);
}

TEST_F(SettingsFileTest, ADanglingLinkIsMovedAsideNotReplaced) {
  // The player may keep launcher.json on a drive that is not there now; the
  // link must survive for when it is.
  const fs::path target = dir() / "elsewhere" / "launcher.json";
  fs::create_symlink(target, file());
  // Opening a dangling link fails just as a missing file does, so the load has to notice the link
  // itself. Taken for a first start, it would be replaced by the save.
  EXPECT_EQ(load(), defaults_with_id());
  EXPECT_TRUE(fs::is_symlink(bad()));
  EXPECT_EQ(fs::read_symlink(bad()), target);
  EXPECT_EQ(read_file(file()), kDefaultFile);
  // The fresh file was not written through the link either.
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(SettingsFileTest, ALinkToAReadableFileIsFollowed) {
  const fs::path target = dir() / "real.json";
  write_file(target, R"({"install_id": "abc", "channel": "dev"})");
  fs::create_symlink(target, file());
  LauncherSettings expected = default_settings();
  expected.install_id = "abc";
  expected.channel = "dev";
  EXPECT_EQ(load(), expected);
  // The file has an identity, so there is no save that could put a plain file in the link's place.
  EXPECT_TRUE(fs::is_symlink(file()));
}

TEST_F(SettingsFileTest, AFileThatCannotBeReadIsMovedAside) {
  // A link loop fails to read with ELOOP whoever runs the test.
  fs::create_symlink("launcher.json", file());
  EXPECT_EQ(load(), defaults_with_id());
  // The moved link still points to launcher.json, which is now the fresh file, so reading it would
  // show the new settings. Hence the check of the link itself.
  EXPECT_TRUE(fs::is_symlink(bad()));
  EXPECT_EQ(read_file(file()), kDefaultFile);
}

// A file of mode 000: moved aside, never overwritten. Returns what went
// wrong, or the empty text. Plain checks rather than gtest assertions, since
// under root it runs in a child process.
std::string check_unreadable_file_is_moved_aside() {
  // It has its own folder and random source because it can't use the fixture from another process.
  TempFolder temp;
  const fs::path file = settings_file(temp.path());
  const std::string text = R"({"install_id": "mine", "channel": "dev"})";
  write_file(file, text);
  fs::permissions(file, fs::perms::none);
  // If the mode doesn't stop this user, the load would succeed and the rest would prove nothing.
  if (::access(file.c_str(), R_OK) == 0) return "the file can still be read";
  // The two bytes repeat to fill sixteen, giving "0011" eight times.
  platform::FixedRandom random({0x00, 0x11});
  const LauncherSettings loaded = load_settings(temp.path(), random);
  if (loaded.channel != "pre-alpha") return "did not start from the defaults";
  if (loaded.install_id != "00110011001100110011001100110011") return "no new identity";
  // The mode went along with the rename, so reading has to be allowed again before the content can
  // be compared.
  fs::permissions(settings_bad_file(temp.path()), fs::perms::owner_read);
  if (read_file(settings_bad_file(temp.path())) != text) return "the old file was not kept";
  if (read_file(file).find("\"install_id\": \"0011") == std::string::npos) {
    return "no fresh file was written";
  }
  return "";
}

TEST(SettingsUnreadable, AFileWithoutReadPermissionIsMovedAside) {
  // Root reads a file of mode 000, so the check runs as an unprivileged user.
  EXPECT_EQ(testsupport::as_other_user(check_unreadable_file_is_moved_aside), "");
}

TEST_F(SettingsFileTest, AnUnreadableFileThatCannotBeMovedIsLeftAlone) {
  // launcher.json.bad is a folder with content, so neither a file nor a
  // folder can be renamed over it: the defaults are kept in memory only.
  fs::create_directories(bad() / "full");
  fs::create_directories(file() / "inside");
  // The new identity is returned though it is stored nowhere, so it lasts only as long as this
  // record.
  EXPECT_EQ(load(), defaults_with_id());
  EXPECT_TRUE(fs::is_directory(file() / "inside"));
  EXPECT_TRUE(fs::is_directory(bad() / "full"));
}

TEST_F(SettingsFileTest, AnUnparsableFileThatCannotBeMovedIsLeftAlone) {
  fs::create_directories(bad() / "full");
  write_file(file(), "{broken");
  EXPECT_EQ(load(), defaults_with_id());
  // A save replaces whatever has the file's name, so the load must skip it once the move has
  // failed.
  EXPECT_EQ(read_file(file()), "{broken");
}

TEST_F(SettingsFileTest, AFailedSaveAtLoadIsIgnored) {
  // The temporary file's name is taken by a folder with content.
  fs::create_directories(settings_temp_file(dir()) / "blocker");
  // The caller gets the same record as after a successful save; the failure shows only in the
  // missing file.
  EXPECT_EQ(load(), defaults_with_id());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFileTest, SaveThenLoadGivesTheSameRecord) {
  LauncherSettings settings;
  settings.channel = "dev";
  // Covers a quote, a backslash, a newline, a control character and a two-byte UTF-8 character.
  settings.install_id = "id \"quoted\" \\ \n \x01 \xc2\xb7";
  settings.install_dir = fs::path("C:\\Games\\Quennith");
  settings.dl_base = "https://dl.example/";
  // Empty text has to come back as empty text and not turn into the null of an unset gateway.
  settings.gateway = "";
  settings.pair_page = "http://localhost:8080/pair";
  // 50 * 1024 * 1024, a cap that loading keeps, unlike the 3145728 above, which it resets to 0.
  settings.bandwidth_limit = 52428800;
  settings.close_on_play = true;
  settings.crash_reports = true;
  settings.launcher_feed = "test";
  ASSERT_TRUE(save_settings(settings, dir()));
  EXPECT_FALSE(fs::exists(settings_temp_file(dir())));
  EXPECT_EQ(load(), settings);

  const std::string saved = read_file(file());
  EXPECT_NE(saved.find(R"("install_dir": "C:\\Games\\Quennith",)"), std::string::npos) << saved;
  // The searched text stops before the two-byte character, so how that one is written is left open
  // here.
  EXPECT_NE(saved.find(R"("install_id": "id \"quoted\" \\ \n \u0001 )"), std::string::npos)
      << saved;
}

TEST_F(SettingsFileTest, SaveReplacesAnOlderFile) {
  write_file(file(), "old");
  // A leftover plain file is overwritten and then renamed away; only something like a folder in
  // its place blocks the save.
  write_file(settings_temp_file(dir()), "a leftover temporary file");
  ASSERT_TRUE(save_settings(defaults_with_id(), dir()));
  EXPECT_EQ(read_file(file()), kDefaultFile);
  EXPECT_FALSE(fs::exists(settings_temp_file(dir())));
}

TEST_F(SettingsFileTest, SaveRefusesAFolderThatIsNotUtf8) {
  LauncherSettings settings = defaults_with_id();
  // The byte 0xff never occurs in UTF-8, yet a POSIX path may contain it. The save reports this
  // instead of writing a changed path.
  settings.install_dir = fs::path("/games/\xff");
  auto saved = save_settings(settings, dir());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(settings_temp_file(dir())));
}

TEST_F(SettingsFileTest, SaveErrorsAreTheSystemMessageWithItsNumber) {
  write_file(dir() / "file", "in the way");
  // The data folder's parent is a plain file, so creating the folder fails with ENOTDIR, number 20
  // on Linux.
  auto saved = save_settings(defaults_with_id(), dir() / "file" / "data");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");

  fs::create_directories(settings_temp_file(dir()) / "blocker");
  saved = save_settings(defaults_with_id(), dir());
  ASSERT_FALSE(saved);
  // The number is left open here; what counts is the form of the message and that it doesn't
  // contain the folder's path.
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
  EXPECT_EQ(saved.error().find(dir().string()), std::string::npos) << saved.error();
}

}  // namespace
}  // namespace launcher
