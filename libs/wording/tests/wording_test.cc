/*
 * Checks the wording library from lookup to display: texts found by key, the table written as JSON
 * and read back, placeholders filled in, and sizes and times turned into short strings. The lookup
 * tests quote the library's own table, so changing one of those texts means changing its
 * expectation here; the fill and format cases carry their own input.
 */
#include "wording/wording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "wording/table.h"
#include "wording/table_reader.h"

namespace {

TEST(WordingText, KnownKeyGivesItsText) {
  EXPECT_EQ(wording::text("app_title"), "Quennith");
  EXPECT_EQ(wording::text("err_busy"), "Another launcher window is changing this install.");
}

TEST(WordingText, MissingKeyShowsAsTheKey) {
  EXPECT_EQ(wording::text("no_such_key"), "no_such_key");
  EXPECT_EQ(wording::text_with("no_such_key", {{"n", "5"}}), "no_such_key");
  EXPECT_EQ(wording::text(""), "");
}

TEST(WordingTableJson, HoldsEveryTextInKeyOrder) {
  const std::string text = wording::table_json();
  // Reading the text back tests escaping and completeness together: a lost key or a badly escaped
  // character makes the read fail or the maps differ.
  auto read = wording::read_table(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, wording::table());
  // rfind from position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(text.rfind("{\"account_no_gateway\":", 0), 0u) << text.substr(0, 60);
  EXPECT_LT(text.find("\"account_no_gateway\""), text.find("\"action_apply\""));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(
      text.find(
          R"("settings_folder_relative":"Choose a full path, such as /home/you/Games/Quennith.")"),
      std::string::npos);
}

TEST(WordingTextWith, FillsTheNamedPlaceholders) {
  EXPECT_EQ(wording::text_with("unit_rate", {{"size", "1.0 MB"}}), "1.0 MB/s");
  EXPECT_EQ(wording::text_with("eta_hours", {{"h", "2"}, {"m", "5"}}), "2 h 5 min");
  EXPECT_EQ(wording::text_with("err_space", {{"needed", "1.5 GB"}, {"available", "512 MB"}}),
            "There is not enough room on the disk: 1.5 GB needed, 512 MB free.");
}

TEST(WordingTextWith, UnnamedPlaceholdersStayAndUnknownNamesChangeNothing) {
  // The text has no {size}, so that fill does nothing; {total} has no fill and stays visible.
  EXPECT_EQ(wording::text_with("state_downloading", {{"done", "1.0 KB"}, {"size", "9"}}),
            "Downloading 1.0 KB of {total}");
  EXPECT_EQ(wording::text_with("state_ready", {}), "Ready to play · version {version}");
}

TEST(WordingTextWith, LaterFillsSeeWhatEarlierFillsInserted) {
  // Fills run in list order over the result so far: {version} becomes {n}, then the second fill
  // turns {n} into x.
  EXPECT_EQ(wording::text_with("state_ready", {{"version", "{n}"}, {"n", "x"}}),
            "Ready to play · version x");
}

struct FillCase {
  std::string text;
  std::vector<wording::Fill> fills;
  std::string expected;
};

TEST(FillPlaceholders, Cases) {
  const FillCase cases[] = {
      {"{a}", {{"a", "{b}"}, {"b", "x"}}, "x"},
      {"{a} and {a}", {{"a", "1"}}, "1 and 1"},
      // A value holding its own placeholder is inserted once, not expanded.
      {"{n}", {{"n", "{n}{n}"}}, "{n}{n}"},
      {"{n}{n}", {{"n", ""}}, ""},
      {"{b}", {{"a", "{b}"}, {"b", "y"}}, "y"},
      {"{ n}", {{"n", "1"}}, "{ n}"},
      {"{{n}}", {{"n", "1"}}, "{1}"},
      {"no braces", {{"n", "1"}}, "no braces"},
      {"{n", {{"n", "1"}}, "{n"},
      {"{sizes} {size}", {{"size", "3"}}, "{sizes} 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wording::fill_placeholders(c.text, c.fills), c.expected) << c.text;
  }
}

TEST(FormatSize, WorkedValues) {
  // Unit and decimals follow the unrounded value: 10239 bytes are just under 10 KB, so one decimal
  // is kept and 10.0 KB shows; 1048575 stays in KB and rounds to 1024. GB is the largest unit, so
  // 2^64 - 1 bytes show as 2^34 GB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // 1.25 is exactly half-way: to the even digit
      {1331, "1.3 KB"},
      {1536, "1.5 KB"},
      {1792, "1.8 KB"},  // 1.75, half-way, even digit upwards
      {10239, "10.0 KB"},
      {10240, "10 KB"},
      {10752, "10 KB"},  // 10.5 KB, half-way to even
      {11776, "12 KB"},  // 11.5 KB, half-way to even upwards
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {2097152, "2.0 MB"},
      {10485760, "10 MB"},
      {26214400, "25 MB"},
      {536870912, "512 MB"},
      {1073741823, "1024 MB"},
      {1073741824, "1.0 GB"},
      {1610612736, "1.5 GB"},
      {5ULL << 30, "5.0 GB"},
      {1ULL << 41, "2048 GB"},
      {UINT64_MAX, "17179869184 GB"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(wording::format_size(bytes), expected) << bytes;
  }
}

TEST(FormatEta, Steps) {
  // Zero shows as 1 s. Minutes round up below an hour (61 s gives 2 min) and down from there: 7319
  // s is 2 h and 119 s, shown as 2 h 1 min.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "1 s"},
      {1, "1 s"},
      {59, "59 s"},
      {60, "1 min"},
      {61, "2 min"},
      {102, "2 min"},
      {3599, "60 min"},
      {3600, "1 h 0 min"},
      {3659, "1 h 0 min"},
      {7319, "2 h 1 min"},
      {360000, "100 h 0 min"},
  };
  for (const auto& [seconds, expected] : cases) {
    EXPECT_EQ(wording::format_eta(seconds), expected) << seconds;
  }
}

}  // namespace
