/*
 * Stores a crash view in the room and tells the page about it.
 */
#include "launcher/crash/crash_room.h"

#include <utility>

#include "launcher/page/events.h"

namespace launcher {

void set_crash(const AppHandle& app, CrashRoom& room, CrashView crash) {
  // Written before the view is moved into the room, after which it can no longer be read here.
  std::string payload = crash_json(crash);
  room.crash_.set(std::move(crash));
  tell_page(app, "crash", payload);
}

}  // namespace launcher
