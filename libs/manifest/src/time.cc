/*
 * Converts between RFC 3339 text and Instant, a count of UTC seconds since 1970 plus nanoseconds.
 * DateTimeReader moves one cursor forward over the text and accepts many spellings; parse_time
 * then checks the year range and formats the result again, so only text equal to that output gets
 * through. Text that is no date-time fails with kBadTime, while an instant out of range or spelled
 * another way fails with kNotTheForm.
 */
#include "manifest/time.h"

#include <chrono>
#include <cstdio>

namespace manifest {

namespace {

constexpr std::string_view kBadTime = "bad issued_at";
constexpr std::string_view kNotTheForm = "issued_at must be YYYY-MM-DDTHH:MM:SSZ";

using std::chrono::sys_seconds;

constexpr std::chrono::seconds kLastSecondOfDay =
    std::chrono::hours{23} + std::chrono::minutes{59} + std::chrono::seconds{59};

// The years a time text can name: 0000 to 9999.
constexpr std::chrono::sys_days kEarliest{std::chrono::year{0} / std::chrono::January / 1};
// Exclusive bound. An offset can carry a four-digit year past it: 9999-12-31T23:30:00-01:00 is
// 00:30 UTC on the first day of year 10000.
constexpr std::chrono::sys_days kEnd{std::chrono::year{10000} / std::chrono::January / 1};

// A reader of RFC 3339 date-times (section 5.6) that is as lenient as the
// RFC allows: any ASCII separator, either case of Z, a fraction, an offset.
// parse_time then insists on the one spelling by writing the instant back.
class DateTimeReader {
 public:
  explicit DateTimeReader(std::string_view text) : text_(text) {}

  // Sets `out` only after every check has passed. The cursor is not rewound, so a reader serves
  // for one call.
  bool read(Instant& out) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(4, year) || !literal('-') || !digits(2, month) || !literal('-') ||
        !digits(2, day)) {
      return false;
    }
    if (at_ >= text_.size() || static_cast<unsigned char>(text_[at_]) >= 0x80) return false;
    ++at_;  // the separator
    if (!digits(2, hour) || !literal(':') || !digits(2, minute) || !literal(':') ||
        !digits(2, second)) {
      return false;
    }
    std::uint32_t nanos = 0;
    if (peek('.')) {
      ++at_;
      const std::size_t start = at_;
      // The weight of the first fraction digit in nanoseconds: ".25" gives 200000000 + 50000000.
      // After nine digits the weight is 0, so further digits are consumed but add nothing.
      std::uint32_t scale = 100000000;
      while (at_ < text_.size() && is_digit(text_[at_])) {
        nanos += static_cast<std::uint32_t>(text_[at_] - '0') * scale;
        scale /= 10;
        ++at_;
      }
      if (at_ == start) return false;
    }
    std::int64_t offset = 0;
    if (peek('Z') || peek('z')) {
      ++at_;
    } else if (peek('+') || peek('-')) {
      const bool negative = text_[at_] == '-';
      ++at_;
      int offset_hour = 0, offset_minute = 0;
      if (!digits(2, offset_hour) || !literal(':') || !digits(2, offset_minute)) return false;
      if (offset_hour > 23 || offset_minute > 59) return false;
      // In seconds: "+02:30" gives (2 * 60 + 30) * 60 = 9000. It is subtracted at the end, since a
      // positive offset means local time is ahead of UTC.
      offset = (std::int64_t{offset_hour} * 60 + offset_minute) * 60;
      if (negative) offset = -offset;
    } else {
      return false;
    }
    if (at_ != text_.size()) return false;

    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return false;
    if (hour > 23 || minute > 59 || second > 60) return false;

    const sys_seconds local =
        std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute};
    if (second == 60) {
      // A leap second exists only as the last second of a month in UTC.
      const sys_seconds utc = local + std::chrono::seconds{59 - offset};
      // `utc` is the second just before the leap second. For 2017-01-01T00:59:60+01:00 it is
      // 2016-12-31 23:59:59, the end of a month, so the text is accepted.
      const auto utc_day = std::chrono::floor<std::chrono::days>(utc);
      const std::chrono::year_month_day utc_date{utc_day};
      const std::chrono::year_month_day_last month_end{
          utc_date.year(), std::chrono::month_day_last{utc_date.month()}};
      if (utc - utc_day != kLastSecondOfDay || utc_date.day() != month_end.day()) return false;
      // Instant has no place for second 60, so it becomes the last nanosecond of second 59. It is
      // then formatted as :59, which makes parse_time refuse it.
      second = 59;
      nanos = 999999999;
    }
    out.seconds = local.time_since_epoch().count() + second - offset;
    out.nanos = nanos;
    return true;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

  bool literal(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }

  bool digits(std::size_t count, int& value) {
    // The cursor never passes the end, so this subtraction cannot wrap. It moves only once all
    // `count` digits are read.
    if (text_.size() - at_ < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[at_ + i];
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    at_ += count;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

Instant Instant::from_system(std::chrono::system_clock::time_point time) {
  // Rounding down, not towards zero, keeps the nanoseconds non-negative before 1970: -0.25 s
  // becomes -1 s and 750000000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time - seconds);
  return {seconds.time_since_epoch().count(), static_cast<std::uint32_t>(nanos.count())};
}

base::Result<Instant, ManifestError> parse_time(std::string_view text) {
  Instant instant;
  if (!DateTimeReader(text).read(instant)) return base::fail(invalid(kBadTime));

  const sys_seconds time{std::chrono::seconds{instant.seconds}};
  if (time < kEarliest || time >= kEnd) return base::fail(invalid(kNotTheForm));
  // The formatted text has no fraction and ends in Z, so ".0", "+00:00" and a lower-case z all
  // fail here.
  if (format_time(instant) != text) return base::fail(invalid(kNotTheForm));
  return instant;
}

std::string format_time(Instant instant) {
  const sys_seconds time{std::chrono::seconds{instant.seconds}};
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss of_day{time - day};
  char buffer[64];
  std::snprintf(
      buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int{date.year()},
      unsigned{date.month()}, unsigned{date.day()}, static_cast<int>(of_day.hours().count()),
      static_cast<int>(of_day.minutes().count()), static_cast<int>(of_day.seconds().count()));
  return buffer;
}

std::string format_time(std::chrono::system_clock::time_point time) {
  return format_time(Instant::from_system(time));
}

}  // namespace manifest
