#pragma once

// The check a refresh found, kept for the install that follows only while
// the refresh's session is current (the session rule, account/session_rule.h).

#include "launcher/core/room_set.h"
#include "launcher/jobs/job_kind.h"

namespace engine {
class KeptCheck;
}

namespace launcher {

class AccountRoom;
class InstallRoom;

// False when the check was dropped.
bool keep_check_for_session(const RoomSet<InstallRoom, AccountRoom>& rooms, const SessionWork& work,
                            engine::KeptCheck check);

}  // namespace launcher
