#include "manifest/time.h"

#include <cstdio>

namespace manifest {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::string_view kBadTime = "bad issued_at";
constexpr std::string_view kNotTheForm = "issued_at must be YYYY-MM-DDTHH:MM:SSZ";

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back; valid for
// every year a 64-bit count can hold here.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

Civil civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {year_of_era + era * 400 + (month <= 2), month, day};
}

// A reader of RFC 3339 date-times (section 5.6) that is as lenient as the
// RFC allows: any ASCII separator, either case of Z, a fraction, an offset.
// parse_time then insists on the one spelling by writing the instant back.
class DateTimeReader {
 public:
  explicit DateTimeReader(std::string_view text) : text_(text) {}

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
      offset = (std::int64_t{offset_hour} * 60 + offset_minute) * 60;
      if (negative) offset = -offset;
    } else {
      return false;
    }
    if (at_ != text_.size()) return false;

    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
    if (hour > 23 || minute > 59 || second > 60) return false;

    const std::int64_t local = days_from_civil(year, month, day) * kSecondsPerDay +
                               std::int64_t{hour} * 3600 + std::int64_t{minute} * 60;
    if (second == 60) {
      // A leap second exists only as the last second of a month in UTC.
      const std::int64_t utc = local + 59 - offset;
      const std::int64_t utc_day = floor_div(utc, kSecondsPerDay);
      const std::int64_t of_day = utc - utc_day * kSecondsPerDay;
      const Civil civil = civil_from_days(utc_day);
      if (of_day != 23 * 3600 + 59 * 60 + 59 ||
          civil.day != days_in_month(civil.year, civil.month)) {
        return false;
      }
      second = 59;
      nanos = 999999999;
    }
    out.seconds = local + second - offset;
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
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
  const std::int64_t count = since_epoch.count();
  const std::int64_t seconds = floor_div(count, 1000000000);
  return {seconds, static_cast<std::uint32_t>(count - seconds * 1000000000)};
}

base::Result<Instant, ManifestError> parse_time(std::string_view text) {
  Instant instant;
  if (!DateTimeReader(text).read(instant)) return base::fail(invalid(kBadTime));

  const std::int64_t earliest = days_from_civil(0, 1, 1) * kSecondsPerDay;
  const std::int64_t end = days_from_civil(10000, 1, 1) * kSecondsPerDay;
  if (instant.seconds < earliest || instant.seconds >= end) {
    return base::fail(invalid(kNotTheForm));
  }
  if (format_time(instant) != text) return base::fail(invalid(kNotTheForm));
  return instant;
}

std::string format_time(Instant instant) {
  const std::int64_t day = floor_div(instant.seconds, kSecondsPerDay);
  const std::int64_t of_day = instant.seconds - day * kSecondsPerDay;
  const Civil civil = civil_from_days(day);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                static_cast<long long>(civil.year), civil.month, civil.day,
                static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
                static_cast<int>(of_day % 60));
  return buffer;
}

std::string format_time(std::chrono::system_clock::time_point time) {
  return format_time(Instant::from_system(time));
}

}  // namespace manifest
