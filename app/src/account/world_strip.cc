/*
 * Keeps a one-line summary of the game world up to date. A thread asks the gateway for a pulse,
 * words it as pieces joined by middle dots, hands the line and a paused flag to set_world, and
 * repeats after a pause of 300 seconds until it is stopped. A failed request is logged and shown
 * as the offline text, which counts as paused.
 */
#include "launcher/account/world_strip.h"

#include <array>
#include <chrono>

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
  // The bounds are tested before any character is read, so a caller may ask for digits beyond the
  // end and simply gets false.
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// Right for 0 to 99 only: 7 gives "07", while 100 would give ':' as its first character.
std::string two_digits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

// Turns a timestamp such as "2025-03-01T01:30:00+02:00" into short UTC text without year or
// seconds. Malformed or impossible times give none, so the caller can leave the piece out.
std::optional<std::string> maintenance_time_text(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The order matters: the length test stands before the first direct index into t. The 20 is the
  // 19 characters up to the seconds plus at least one for the zone.
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) ||
      t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') ||
      !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
      !digits(t, 17, 2, second)) {
    return std::nullopt;
  }
  // Building the date accepts impossible values such as 30 February; date.ok() below is what
  // refuses them.
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // The seconds are not shown, so a 60 passes wherever it stands.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // Index 19 is just past the seconds. A fraction needs at least one digit after its point and is
  // skipped, not rounded.
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    ++at;
    const std::size_t first = at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == first) return std::nullopt;
  }
  int offset_minutes = 0;
  // Both zone forms must end exactly at the end of the text, so trailing characters are refused,
  // and so is a time without a zone.
  if (at + 1 == t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    // UTC already.
  } else if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':') {
    int off_hour = 0, off_minute = 0;
    if (!digits(t, at + 1, 2, off_hour) || !digits(t, at + 4, 2, off_minute) || off_hour > 23 ||
        off_minute > 59) {
      return std::nullopt;
    }
    // "+02:00" becomes 120 and "-05:30" becomes -330; the offset is subtracted below to reach UTC.
    offset_minutes = (off_hour * 60 + off_minute) * (t[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }

  // The minutes may go negative or past 59, and the sum carries into the day. For 2025-03-01 01:30
  // at +02:00 they are 30 - 120 = -90, which gives 28 Feb 23:30.
  const auto utc = std::chrono::sys_days{date} + std::chrono::hours{hour} +
                   std::chrono::minutes{minute - offset_minutes};
  // Rounds towards the past, so the time of day left over is not negative even for dates before
  // 1970.
  const auto utc_day = std::chrono::floor<std::chrono::days>(utc);
  const std::chrono::year_month_day utc_date{utc_day};
  const std::chrono::hh_mm_ss time{utc - utc_day};
  return std::to_string(unsigned{utc_date.day()}) + " " + kMonths[unsigned{utc_date.month()} - 1] +
         " " + two_digits(static_cast<int>(time.hours().count())) + ":" +
         two_digits(static_cast<int>(time.minutes().count())) + " UTC";
}

// The date and the count of houses are always there; the other pieces appear only when the pulse
// has something to say for them.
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
  // A throne of white space alone counts as empty, and so does the latest news below.
  if (pulse.throne && !trimmed(*pulse.throne).empty()) {
    pieces.push_back(wording::text_with("world_throne", {{"house", trimmed(*pulse.throne)}}));
  }
  if (paused(pulse)) pieces.push_back(wording::text("world_paused"));
  if (pulse.next_maintenance) {
    // A time that cannot be read drops the whole piece rather than showing the raw text.
    if (auto when = maintenance_time_text(*pulse.next_maintenance)) {
      pieces.push_back(wording::text_with("world_maintenance", {{"when", *when}}));
    }
  }

  std::string line;
  for (const std::string& piece : pieces) {
    if (!line.empty()) line += kSeparator;
    line += piece;
  }
  // The news goes last and is put in as it came, trimmed but without a wording around it.
  if (pulse.latest && !trimmed(*pulse.latest).empty()) {
    line += kSeparator;
    line += trimmed(*pulse.latest);
  }
  return line;
}

void world_strip_thread(const AppHandle& app, const WorldRooms& rooms, const CycleStop& stop) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  AccountRoom& account = rooms.room<AccountRoom>();
  // The body runs before the first wait, so the strip is filled at once and not after the first
  // five minutes.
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
