#include "launcher/account/world_strip.h"

#include <array>
#include <chrono>
#include <cstdint>

#include "gateway/endpoints.h"
#include "gateway/gateway.h"
#include "gateway/records.h"
#include "launcher/account/account.h"
#include "launcher/account/account_room.h"
#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "launcher/jobs/job_runner.h"
#include "launcher/page/events.h"
#include "platform/text.h"
#include "wording/wording.h"

namespace launcher {
namespace {

constexpr std::chrono::seconds kWorldStripPause{300};
constexpr std::string_view kSeparator = " \u00b7 ";
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The world runs only while its status reads exactly "running": any other
// status, one that differs only in case included, is a pause.
bool paused(const gateway::Pulse& pulse) {
  return pulse.status != "running";
}

std::string trimmed(std::string_view text) {
  return std::string(platform::trim_white_space(text));
}

// Reads exactly `count` digits at `at`.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a civil date, and back (H. Hinnant's algorithms).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
}

std::string two_digits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

std::optional<std::string> maintenance_time_text(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) ||
      t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') ||
      !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
      !digits(t, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    ++at;
    const std::size_t first = at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == first) return std::nullopt;
  }
  int offset_minutes = 0;
  if (at + 1 == t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    // UTC already.
  } else if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':') {
    int off_hour = 0, off_minute = 0;
    if (!digits(t, at + 1, 2, off_hour) || !digits(t, at + 4, 2, off_minute) || off_hour > 23 ||
        off_minute > 59) {
      return std::nullopt;
    }
    offset_minutes = (off_hour * 60 + off_minute) * (t[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }

  const std::int64_t local_minutes =
      days_from_civil(year, month, day) * 1440 + std::int64_t{hour} * 60 + minute;
  const std::int64_t utc_minutes = local_minutes - offset_minutes;
  const std::int64_t days = utc_minutes >= 0 ? utc_minutes / 1440 : (utc_minutes - 1439) / 1440;
  const int minute_of_day = static_cast<int>(utc_minutes - days * 1440);
  int utc_month = 0, utc_day = 0;
  civil_from_days(days, utc_month, utc_day);
  return std::to_string(utc_day) + " " + kMonths[static_cast<std::size_t>(utc_month - 1)] + " " +
         two_digits(minute_of_day / 60) + ":" + two_digits(minute_of_day % 60) + " UTC";
}

std::string world_line(const gateway::Pulse& pulse) {
  std::vector<std::string> pieces;
  pieces.push_back(wording::text_with("world_date", {{"year", std::to_string(pulse.date.year)},
                                                     {"day", std::to_string(pulse.date.day)}}));
  if (pulse.living_houses == 1) {
    pieces.push_back(wording::text("world_houses_one"));
  } else {
    pieces.push_back(
        wording::text_with("world_houses", {{"n", std::to_string(pulse.living_houses)}}));
  }
  if (pulse.throne && !trimmed(*pulse.throne).empty()) {
    pieces.push_back(wording::text_with("world_throne", {{"house", trimmed(*pulse.throne)}}));
  }
  if (paused(pulse)) pieces.push_back(wording::text("world_paused"));
  if (pulse.next_maintenance) {
    if (auto when = maintenance_time_text(*pulse.next_maintenance)) {
      pieces.push_back(wording::text_with("world_maintenance", {{"when", *when}}));
    }
  }

  std::string line;
  for (const std::string& piece : pieces) {
    if (!line.empty()) line += kSeparator;
    line += piece;
  }
  if (pulse.latest && !trimmed(*pulse.latest).empty()) {
    line += kSeparator;
    line += trimmed(*pulse.latest);
  }
  return line;
}

void world_strip_thread(const AppHandle& app, const WorldRooms& rooms, const CycleStop& stop) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  AccountRoom& account = rooms.room<AccountRoom>();
  do {
    if (core.gateway) {
      if (auto pulse = gateway::pulse(*core.gateway)) {
        set_world(app, account, WorldView{world_line(*pulse), paused(*pulse)});
      } else {
        log_line(core.data_dir, "world strip: " + pulse.error().message());
        set_world(app, account, WorldView{wording::text("world_offline"), true});
      }
    }
  } while (!stop.wait(kWorldStripPause));
}

}  // namespace launcher
