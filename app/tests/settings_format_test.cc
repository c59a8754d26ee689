/*
 * Checks the three operations on the launcher's settings text: parse_settings turns JSON into a
 * LauncherSettings or an error text, repair_settings replaces unacceptable values in place, and
 * settings_json writes the text back. Parsing and repairing are tested apart, so a value that
 * parses may still be one that repair resets. The parse tests mostly go through parsed() and
 * compare whole structs with default_settings() plus a few changed fields, so a field altered by
 * mistake fails too.
 */
#include "launcher/settings/settings_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace launcher {
namespace {

// A parse error is recorded as a failure with the text and reason, but the test goes on with
// default settings instead of reading a missing result.
LauncherSettings parsed(std::string_view text) {
  auto result = parse_settings(text);
  EXPECT_TRUE(result) << text << ": " << (result ? "" : result.error());
  return result ? *result : LauncherSettings{};
}

TEST(ParseSettings, EveryKeyOfTheFile) {
  // The raw string passes the two backslashes to the parser as a JSON escape, so install_dir holds
  // a single one, just as the C++ literal below does.
  const LauncherSettings s = parsed(R"({
    "channel": "dev", "install_id": "id", "install_dir": "D:\\Games",
    "dl_base": "https://dl", "gateway": "", "pair_page": "http://localhost:1/p",
    "bandwidth_limit": 18446744073709551615, "close_on_play": true, "crash_reports": true,
    "launcher_feed": "test"})");
  EXPECT_EQ(s.channel, "dev");
  EXPECT_EQ(s.install_id, "id");
  EXPECT_EQ(s.install_dir, std::filesystem::path("D:\\Games"));
  EXPECT_EQ(s.dl_base, "https://dl");
  // A present but empty string is kept as such and does not turn into the default, which
  // settings_json writes as null.
  EXPECT_EQ(s.gateway, "");
  EXPECT_EQ(s.pair_page, "http://localhost:1/p");
  // The largest 64-bit value shows that the number is not read through a double, which would round
  // it to 2^64.
  EXPECT_EQ(s.bandwidth_limit, UINT64_MAX);
  EXPECT_TRUE(s.close_on_play);
  EXPECT_TRUE(s.crash_reports);
  EXPECT_EQ(s.launcher_feed, "test");
}

TEST(ParseSettings, AbsentKeysKeepTheirDefaultsAndNullIsAbsent) {
  LauncherSettings expected = default_settings();
  expected.channel = "test";
  EXPECT_EQ(parsed(R"({"channel": "test", "gateway": null})"), expected);
  // Blanks, tabs and line ends are allowed on both sides of the object.
  EXPECT_EQ(parsed(" \r\n\t{\"channel\": \"test\"}\n\t\r "), expected);
}

TEST(ParseSettings, UnknownKeysAreSkippedWhateverTheirValue) {
  LauncherSettings expected = default_settings();
  expected.install_id = "a";
  // Unknown keys stand before and after a known one, so skipping a nested value must end at
  // exactly the right place for install_id to be found.
  EXPECT_EQ(parsed(R"({"x": {"y": [1, -2.5e3, null, {"z": "w"}]}, "install_id": "a",)"
                   R"( "x2": true, "x3": "\u00e9"})"),
            expected);
}

TEST(ParseSettings, ArrayHoldsTheValuesInKeyOrder) {
  LauncherSettings expected = default_settings();
  expected.channel = "dev";
  expected.install_id = "id";
  // A short array is accepted: the fields past its end keep their defaults.
  EXPECT_EQ(parsed(R"(["dev", "id"])"), expected);
  expected.install_dir = std::filesystem::path("/games");
  expected.bandwidth_limit = 1048576;
  expected.close_on_play = true;
  expected.launcher_feed = "test";
  // The positions follow the key order of the first test. The three nulls leave dl_base, gateway
  // and pair_page at their defaults, and 1048576 lands in bandwidth_limit as the seventh value.
  EXPECT_EQ(parsed(R"(["dev", "id", "/games", null, null, null, 1048576, true, false, "test"])"),
            expected);
  EXPECT_EQ(parsed("[]"), default_settings());
}

TEST(ParseSettings, ErrorsSayWhatAndWhere) {
  auto result = parse_settings("{\n  \"channel\": 5\n}");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("at line 2 column"), std::string::npos) << result.error();
}

TEST(RepairSettings, Channel) {
  // Accepted names have 1 to 32 characters from a-z, 0-9 and the hyphen, and do not start with a
  // hyphen. So 32 times 'c' is kept, while 33 times falls back to "pre-alpha".
  const std::pair<std::string, std::string> cases[] = {
      {"pre-alpha", "pre-alpha"},
      {"test", "test"},
      {"dev", "dev"},
      {"beta-2", "beta-2"},  // not a channel of the game, but well-formed
      {"a", "a"},
      {"0", "0"},
      {std::string(32, 'c'), std::string(32, 'c')},
      {std::string(33, 'c'), "pre-alpha"},
      {"", "pre-alpha"},
      {"-test", "pre-alpha"},
      {"Test", "pre-alpha"},
      {"pre_alpha", "pre-alpha"},
      {"pre alpha", "pre-alpha"},
      {"t\xc3\xa9st", "pre-alpha"},
  };
  for (const auto& [given, kept] : cases) {
    LauncherSettings s;
    s.channel = given;
    repair_settings(s);
    EXPECT_EQ(s.channel, kept) << given;
  }
}

TEST(RepairSettings, LauncherFeed) {
  // The match is exact, with no trimming or case folding, and "dev", though accepted as a channel,
  // is no feed.
  const std::pair<const char*, const char*> cases[] = {
      {"stable", "stable"}, {"test", "test"},  {"Test", "stable"},
      {"", "stable"},       {"dev", "stable"}, {" test", "stable"},
  };
  for (const auto& [given, kept] : cases) {
    LauncherSettings s;
    s.launcher_feed = given;
    repair_settings(s);
    EXPECT_EQ(s.launcher_feed, kept) << given;
  }
}

TEST(RepairSettings, BandwidthLimit) {
  for (std::uint64_t choice : kBandwidthChoices) {
    LauncherSettings s;
    s.bandwidth_limit = choice;
    repair_settings(s);
    EXPECT_EQ(s.bandwidth_limit, choice);
  }
  // These are 1, 3 * 1048576, 1048576 + 1, 100 * 1048576 and the maximum. A value off the list
  // becomes 0, not the nearest choice.
  for (std::uint64_t odd : {std::uint64_t{1}, std::uint64_t{3145728}, std::uint64_t{1048577},
                            std::uint64_t{104857600}, UINT64_MAX}) {
    LauncherSettings s;
    s.bandwidth_limit = odd;
    repair_settings(s);
    EXPECT_EQ(s.bandwidth_limit, 0u) << odd;
  }
}

TEST(RepairSettings, LeavesTheOtherFieldsAlone) {
  LauncherSettings s;
  s.install_id = "?";
  s.install_dir = std::filesystem::path("relative");
  s.gateway = "not an address";
  s.crash_reports = true;
  // The copy is taken before the repair, so it holds the odd values that must survive.
  LauncherSettings expected = s;
  repair_settings(s);
  EXPECT_EQ(s, expected);
}

TEST(SettingsJson, DefaultsAreTwelveLinesWithoutAFinalLineFeed) {
  auto text = settings_json(default_settings());
  ASSERT_TRUE(text);
  // Ten keys and two braces make the twelve lines. An empty install_id is written as "", whereas
  // the unset fields after it are written as null.
  EXPECT_EQ(*text,
            "{\n  \"channel\": \"pre-alpha\",\n  \"install_id\": \"\",\n  \"install_dir\": null,\n"
            "  \"dl_base\": null,\n  \"gateway\": null,\n  \"pair_page\": null,\n"
            "  \"bandwidth_limit\": 0,\n  \"close_on_play\": false,\n  \"crash_reports\": false,\n"
            "  \"launcher_feed\": \"stable\"\n}");
}

}  // namespace
}  // namespace launcher
