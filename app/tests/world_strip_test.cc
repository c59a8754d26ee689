// The world strip's line: its pieces in order and the maintenance time in
// UTC whatever offset the gateway wrote.

#include "launcher/account/world_strip.h"

#include <gtest/gtest.h>

#include "gateway/records.h"
#include "launcher/account/account.h"
#include "wording/wording.h"

namespace launcher {
namespace {

TEST(WorldStrip, TheMaintenanceTimeIsShownInUtc) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"2025-03-05T14:07:00+01:00", "5 Mar 13:07 UTC"},
      {"2026-12-31T23:30:00Z", "31 Dec 23:30 UTC"},
      {"2024-02-29T23:30:00.125-01:00", "1 Mar 00:30 UTC"},
      {"2025-01-01t00:10:00+00:30", "31 Dec 23:40 UTC"},
      {"2025-06-30T23:59:60z", "30 Jun 23:59 UTC"},
      // Across a year's end forwards, and out of the first and the last
      // year the text can write: the day and the month are still shown.
      {"2025-12-31T23:30:00-01:00", "1 Jan 00:30 UTC"},
      {"0000-01-01T00:10:00+00:30", "31 Dec 23:40 UTC"},
      {"9999-12-31T23:30:00-01:00", "1 Jan 00:30 UTC"},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-03-05T25:00:00Z", std::nullopt},
      {"2025-03-05T14:07Z", std::nullopt},
      {"2025-03-05T14:07:00", std::nullopt},
      {"2025-03-05T14:07:00.Z", std::nullopt},
      {"2025-03-05T14:07:00+0100", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(maintenance_time_text(text), expected) << text;
}

TEST(WorldStrip, ThePiecesComeInTheirOrder) {
  gateway::Pulse pulse;
  pulse.date = {3, -41};
  pulse.living_houses = 1;
  pulse.throne = "  House Varn ";
  pulse.latest = " The ford has fallen ";
  pulse.status = "paused";
  pulse.next_maintenance = "2025-03-05T14:07:00+01:00";
  const std::string dot = " \u00b7 ";
  EXPECT_EQ(world_line(pulse),
            wording::text_with("world_date", {{"year", "3"}, {"day", "-41"}}) + dot +
                wording::text("world_houses_one") + dot +
                wording::text_with("world_throne", {{"house", "House Varn"}}) + dot +
                wording::text("world_paused") + dot +
                wording::text_with("world_maintenance", {{"when", "5 Mar 13:07 UTC"}}) + dot +
                "The ford has fallen");

  pulse.living_houses = 0;
  pulse.throne = " ";
  pulse.latest.reset();
  pulse.status = "running";
  pulse.next_maintenance = "later";
  EXPECT_EQ(world_line(pulse), wording::text_with("world_date", {{"year", "3"}, {"day", "-41"}}) +
                                   dot + wording::text_with("world_houses", {{"n", "0"}}));
}

}  // namespace
}  // namespace launcher
