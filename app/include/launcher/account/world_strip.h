#pragma once

// The world strip: what the gateway says of the game world, asked for at
// start and again at the pause the gateway names.

#include <optional>
#include <string>
#include <string_view>

#include "gateway/records.h"
#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"

namespace launcher {

class AccountRoom;
class CycleStop;
struct CoreRoom;

// The gateway it asks and the log, and the account room that holds the
// strip.
using WorldRooms = RoomSet<CoreRoom, AccountRoom>;

// A cycle: it ends when the runner stops.
void world_strip_thread(const AppHandle& app, const WorldRooms& rooms, const CycleStop& stop);

// The world strip's line for one pulse of the gateway.
std::string world_line(const gateway::Pulse& pulse);
// "5 Mar 13:07 UTC" for an RFC 3339 date-time; none when it does not read.
std::optional<std::string> maintenance_time_text(std::string_view rfc3339);

}  // namespace launcher
