#pragma once

// The watch of an account that waits to get in: while the main view asks
// for a confirmed address or a place, it asks the gateway every 3 s whether
// the channel is open now, and when it is, starts a state refresh.

#include "launcher/core/app_link.h"
#include "launcher/refresh/refresh.h"

namespace launcher {

class CycleStop;

// A cycle: it ends when the runner stops.
void access_watch_thread(const AppHandle& app, const RefreshRooms& rooms, const CycleStop& stop);

}  // namespace launcher
