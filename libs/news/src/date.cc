/*
 * Turns the date text of a feed entry into the short form shown to the player. The entry point
 * trims the text and picks one of two parsers by the position of the dashes. Both parsers only
 * pull out year, month and day as numbers and hand them to one shared routine, which checks the
 * ranges and the calendar and builds the string. A failure at any step comes back as none, and
 * nothing is kept between calls.
 */
#include "news/date.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <vector>

#include "news/clean.h"
#include "platform/text.h"

namespace news {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::int64_t kLastYear = 9999;

// A decimal number with an optional "+" (and, when signed, "-") before the
// digits and nothing after them, within `lowest`..`highest`.
std::optional<std::int64_t> read_decimal(std::string_view text, bool is_signed, std::int64_t lowest,
                                         std::int64_t highest) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || (is_signed && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint64_t magnitude = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, magnitude);
  // from_chars stops at the first byte that is no digit, so "05T" is refused because the stop lies
  // before the end.
  if (error != std::errc() || stop != end) return std::nullopt;
  // Checked before the cast, so that neither the cast nor the negation below can overflow.
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  const auto value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

std::optional<std::string> rendered(std::int64_t year, std::int64_t month, std::int64_t day) {
  // The month bound keeps the index into kMonths valid, and the year bound makes the cast to int
  // and the negation of the year lossless.
  if (month < 1 || month > 12 || year < -kLastYear || year > kLastYear) return std::nullopt;
  // Checked before it becomes a chrono::day, which keeps only 0 to 255.
  if (day < 1 || day > 31) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Catches days that pass the range test but are not in that month: 30 Feb 2025 gets this far and
  // is refused here.
  if (!date.ok()) return std::nullopt;
  std::string digits = std::to_string(year < 0 ? -year : year);
  // Padded before the sign goes on, so year 987 reads "0987" and year -5 reads "-0005".
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return std::to_string(day) + " " + std::string(kMonths[static_cast<std::size_t>(month - 1)]) +
         " " + (year < 0 ? "-" : "") + digits;
}

// Reads fixed byte positions, so the caller must pass at least 10 bytes; substr throws when its
// start lies past the end. Whatever follows the tenth byte is ignored: "2025-03-05T23:59" gives
// 2025, 3 and 5.
std::optional<std::string> iso_date(std::string_view text) {
  const auto year = read_decimal(text.substr(0, 4), true, INT64_MIN, INT64_MAX);
  const auto month = read_decimal(text.substr(5, 2), false, 0, INT64_MAX);
  const auto day = read_decimal(text.substr(8, 2), false, 0, INT64_MAX);
  if (!year || !month || !day) return std::nullopt;
  return rendered(*year, *month, *day);
}

// The text split at white space and commas, without empty pieces.
std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = platform::next_code_point(text, pos);
    if (c == ',' || is_white_space(c)) {
      // Adjacent separators leave nothing between them: in "Wed, 05" the comma pushes "Wed", and
      // the space right after it finds at equal to start.
      if (at > start) out.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

std::optional<std::int64_t> month_of(std::string_view token) {
  // Three bytes decide, in any ASCII case, so "Mar", "MAR" and "March" all give 3.
  if (token.size() < 3) return std::nullopt;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (platform::equals_ignoring_ascii_case(kMonths[i], token.substr(0, 3))) {
      return static_cast<std::int64_t>(i + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string> mail_date(std::string_view text) {
  const std::vector<std::string_view> parts = tokens(text);
  std::size_t next = 0;
  auto day = parts.empty() ? std::nullopt : read_decimal(parts[0], false, 0, 255);
  if (day) {
    next = 1;
  } else {
    // A weekday name first; the day follows it.
    if (parts.size() < 2) return std::nullopt;
    day = read_decimal(parts[1], false, 0, 255);
    if (!day) return std::nullopt;
    next = 2;
  }
  // Month and year must still follow the day; a time and zone after them are never looked at.
  if (parts.size() < next + 2) return std::nullopt;
  const auto month = month_of(parts[next]);
  const auto year = read_decimal(parts[next + 1], true, INT32_MIN, INT32_MAX);
  if (!month || !year) return std::nullopt;
  return rendered(*year, *month, *day);
}

}  // namespace

std::optional<std::string> render_date(std::string_view text) {
  text = platform::trim_white_space(text);
  // The length test has to come first, as it guards the two index reads. Text of this shape that
  // fails as an ISO date is not tried as a mail date.
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') return iso_date(text);
  return mail_date(text);
}

}  // namespace news
