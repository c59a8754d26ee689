/*
 * Pins the one text form of a time, in both directions. Texts go through parse_time and back
 * through format_time, or are compared with known second counts. Refused texts pass through
 * refusal(), which turns a result into a plain string so that two tables can share one
 * parameterised test. The last tests build instants by hand, because a fraction of a second can't
 * come in through the text form.
 */
#include "manifest/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace manifest {
namespace {

// The first text is for what names no real date and time, such as 2025-02-29; the second is for a
// real one in another spelling, such as a blank in place of the T.
constexpr const char* kBad = "invalid manifest: bad issued_at";
constexpr const char* kForm = "invalid manifest: issued_at must be YYYY-MM-DDTHH:MM:SSZ";

// Gives "accepted" on success so that one table can mix passes and refusals. The check of the kind
// is non-fatal, so the message still gets compared after a wrong kind.
std::string refusal(std::string_view text) {
  auto result = parse_time(text);
  if (result) return "accepted";
  EXPECT_EQ(result.error().kind(), ManifestError::Kind::Invalid);
  return result.error().message();
}

TEST(TimeText, ReadsAndWritesBackUnchanged) {
  for (const char* text : {"2026-09-30T17:48:56Z", "2024-02-29T00:00:00Z", "0000-01-01T00:00:00Z",
                           "9999-12-31T23:59:59Z", "1970-01-01T00:00:00Z", "1969-12-31T23:59:59Z",
                           "2000-02-29T12:34:56Z"}) {
    SCOPED_TRACE(text);
    auto instant = parse_time(text);
    // Stops here on a refusal, since the next line dereferences the result.
    ASSERT_TRUE(instant) << instant.error().message();
    EXPECT_EQ(format_time(*instant), text);
  }
}

TEST(TimeText, KnownInstants) {
  EXPECT_EQ(parse_time("1970-01-01T00:00:00Z")->seconds, 0);
  // 20726 days after the epoch make 1790726400 seconds, and 17:48:56 adds 64136.
  EXPECT_EQ(parse_time("2026-09-30T17:48:56Z")->seconds, 1790790536);
  EXPECT_EQ(parse_time("1969-12-31T23:59:59Z")->seconds, -1);
}

struct Case {
  const char* text;
  const char* outcome;
};

class TimeRefusal : public testing::TestWithParam<Case> {};

TEST_P(TimeRefusal, GivesItsText) {
  EXPECT_EQ(refusal(GetParam().text), GetParam().outcome);
}

// Second 60 counts as a date-time just at 23:59 UTC on the last day of a month, after the offset
// is applied: 2026-07-01T01:59:60+02:00 is 23:59:60 on June 30 in UTC, so its fault is the
// spelling, while June 29 at 23:59:60 is no time at all. An offset that carries the UTC date
// outside years 0000 to 9999 still gets the spelling text.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeRefusal,
    testing::Values(
        // Not a date-time, or no such day or time.
        Case{"2025-02-29T00:00:00Z", kBad}, Case{"1900-02-29T00:00:00Z", kBad},
        Case{"2026-13-01T00:00:00Z", kBad}, Case{"2026-00-01T00:00:00Z", kBad},
        Case{"2026-04-31T00:00:00Z", kBad}, Case{"2026-01-00T00:00:00Z", kBad},
        Case{"2026-01-01T24:00:00Z", kBad}, Case{"2026-01-01T00:60:00Z", kBad},
        Case{"2026-01-01T00:00Z", kBad}, Case{"2026-01-01T00:00:00.Z", kBad},
        Case{"2026-01-01", kBad}, Case{"26-01-01T00:00:00Z", kBad}, Case{"", kBad},
        Case{"2026-09-30T17:48:56Z\n", kBad}, Case{" 2026-09-30T17:48:56Z", kBad},
        Case{"2026-09-30T17:48:56", kBad}, Case{"2026-09-30T17:48:56+01", kBad},
        Case{"2026-09-30T17:48:56+24:00", kBad}, Case{"2026-09-30T17:48:56+01:60", kBad},
        Case{"2026-06-15T12:00:60Z", kBad}, Case{"2026-06-30T23:58:60Z", kBad},
        Case{"2026-06-29T23:59:60Z", kBad}, Case{"2026-06-30T23:59:61Z", kBad},
        Case{"+026-01-01T00:00:00Z", kBad},
        Case{"2026-01-01\xC3\xA9"
             "00:00:00Z",
             kBad},
        Case{"2026-1-01T00:00:00Z", kBad}, Case{"2026-01-01T00:00:00ZZ", kBad},
        // A date-time, spelled otherwise.
        Case{"2026-01-01 00:00:00Z", kForm}, Case{"2026-01-01t00:00:00Z", kForm},
        Case{"2026-01-01X00:00:00Z", kForm}, Case{"2026-01-01T00:00:00z", kForm},
        Case{"2026-01-01T00:00:00.0Z", kForm}, Case{"2026-01-01T00:00:00.123456789123Z", kForm},
        Case{"2026-01-01T00:00:00+00:00", kForm}, Case{"2026-01-01T00:00:00-00:00", kForm},
        Case{"2026-01-01T01:00:00+01:00", kForm}, Case{"2026-06-30T23:59:60Z", kForm},
        Case{"2026-07-01T01:59:60+02:00", kForm}, Case{"9999-12-31T23:30:00-01:00", kForm},
        Case{"0000-01-01T00:30:00+01:00", kForm}));

// Where a month ends decides both a leap day and a leap second, in UTC and
// on either side of year 0000.
INSTANTIATE_TEST_SUITE_P(
    MonthEnds, TimeRefusal,
    testing::Values(Case{"0000-02-29T00:00:00Z", "accepted"}, Case{"0100-02-29T00:00:00Z", kBad},
                    Case{"0400-02-29T00:00:00Z", "accepted"}, Case{"2024-02-29T23:59:60Z", kForm},
                    Case{"2024-02-28T23:59:60Z", kBad}, Case{"2023-02-28T23:59:60Z", kForm},
                    Case{"2027-01-01T00:59:60+01:00", kForm},
                    Case{"2026-12-31T22:59:60-01:00", kForm},
                    Case{"2026-12-31T23:59:60-01:00", kBad}, Case{"9999-12-31T23:59:60Z", kForm},
                    Case{"0000-01-01T00:59:60+01:00", kForm},
                    Case{"0000-01-01T01:59:60+01:00", kBad}));

TEST(TimeText, FractionIsDroppedNotRounded) {
  Instant instant = *parse_time("2026-03-05T07:08:09Z");
  // Set by hand, as parse_time refuses a fraction. Rounding would turn second 09 into 10.
  instant.nanos = 999000000;
  EXPECT_EQ(format_time(instant), "2026-03-05T07:08:09Z");
  instant.nanos = 999999999;
  EXPECT_EQ(format_time(instant), "2026-03-05T07:08:09Z");
}

TEST(TimeText, InstantsCompareAsPointsInTime) {
  EXPECT_LT(*parse_time("2026-01-01T00:00:00Z"), *parse_time("2026-01-01T00:00:01Z"));
  EXPECT_LT(*parse_time("1999-12-31T23:59:59Z"), *parse_time("2000-01-01T00:00:00Z"));
  Instant later = *parse_time("2026-01-01T00:00:00Z");
  // With equal seconds the nanoseconds decide the order.
  later.nanos = 1;
  EXPECT_LT(*parse_time("2026-01-01T00:00:00Z"), later);
}

TEST(TimeText, WritesTheSystemClock) {
  using namespace std::chrono;
  const sys_days day = year{2026} / March / 5;
  const auto time = day + hours{7} + minutes{8} + seconds{9} + milliseconds{999};
  EXPECT_EQ(format_time(time_point_cast<system_clock::duration>(time)), "2026-03-05T07:08:09Z");
  // Half a second before the epoch must round down to second -1; cutting towards zero would print
  // 1970-01-01T00:00:00Z.
  const auto before_epoch = sys_days{year{1969} / December / 31} + hours{23} + minutes{59} +
                            seconds{59} + milliseconds{500};
  EXPECT_EQ(format_time(time_point_cast<system_clock::duration>(before_epoch)),
            "1969-12-31T23:59:59Z");
  // The current time has no fixed text, so its length is compared: YYYY-MM-DDTHH:MM:SSZ has 20
  // characters.
  EXPECT_EQ(format_time(system_clock::now()).size(), 20u);
}

}  // namespace
}  // namespace manifest
