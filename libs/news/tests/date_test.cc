/*
 * Pins which date texts render_date accepts and the day, month and year form it gives back, with
 * none for a text it cannot read or a day that does not exist.
 */
#include "news/date.h"

#include <gtest/gtest.h>

namespace news {
namespace {

// The date is kept as written, with no shift to another zone: 23:30 at -05:00 is already 6 March
// in UTC, yet the result is the 5th. A year of two digits gains no century, so 25 is the year
// 0025.
TEST(RenderDate, ReadsTheIsoAndTheMailForms) {
  struct Case {
    std::string text;
    std::optional<std::string> date;
  };
  const Case cases[] = {
      {"Wed, 05 Mar 2025 10:00:00 GMT", "5 Mar 2025"},
      {"2025-03-05T23:30:00-05:00", "5 Mar 2025"},
      {" 2025-03-05 ", "5 Mar 2025"},
      {"\u00A02025-12-31Z\u3000", "31 Dec 2025"},
      {"5 March 2025", "5 Mar 2025"},
      {"05 MAR. 2025", "5 Mar 2025"},
      {"Sun,1,feb,2026", "1 Feb 2026"},
      {"+5 Mar +2025", "5 Mar 2025"},
      {"Mon, 05 Mar 25 10:00 GMT", "5 Mar 0025"},
      {"1 Jan -44", "1 Jan -0044"},
      {"+202-01-02", "2 Jan 0202"},
      {"2024-02-29", "29 Feb 2024"},
      {"2000-02-29", "29 Feb 2000"},
      {"29 Feb 0", "29 Feb 0000"},
      {"March 5, 2025", std::nullopt},
      {"2025-02-30", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-00-10", std::nullopt},
      {"2025-03-00", std::nullopt},
      {"2025-0a-05 or 5 Mar 2025", std::nullopt},  // the mail form is not tried
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"Wed, 05 Ma 2025", std::nullopt},
      {"Wed, 05 Mar", std::nullopt},
      {"256 Mar 2025", std::nullopt},
      {"5 Mar 10000", std::nullopt},
      {"5 Mar -10000", std::nullopt},
      {"5 Mar 99999999999999999999", std::nullopt},
      {"5 Mar 2025x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(render_date(c.text), c.date) << c.text;
}

// The leap year rule runs on unchanged through year 0 and below: -4 and -400 have a 29 February,
// -100 has none, as 2100 has none. In "-004-02-29" the sign takes one of the year's four places.
TEST(RenderDate, KnowsLeapYearsBeforeYearOneAndTheLastYears) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"29 Feb -4", "29 Feb -0004"},    {"-004-02-29", "29 Feb -0004"},
      {"29 Feb -100", std::nullopt},    {"29 Feb -400", "29 Feb -0400"},
      {"1 Jan -9999", "1 Jan -9999"},   {"31 Dec 9999", "31 Dec 9999"},
      {"2025-04-31", std::nullopt},     {"31 Apr 2025", std::nullopt},
      {"31 Dec -9999", "31 Dec -9999"}, {"29 Feb 2100", std::nullopt},
  };
  for (const auto& [text, date] : cases) EXPECT_EQ(render_date(text), date) << text;
}

}  // namespace
}  // namespace news
