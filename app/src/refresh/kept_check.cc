/*
 * Hands a finished check to the install room along with a test of whether the work's session is
 * still the current one.
 */
#include "launcher/refresh/kept_check.h"

#include <utility>

#include "engine/check.h"
#include "launcher/account/account_room.h"
#include "launcher/account/session_rule.h"
#include "launcher/install/install_room.h"

namespace launcher {

bool keep_check_for_session(const RoomSet<InstallRoom, AccountRoom>& rooms, const SessionWork& work,
                            engine::KeptCheck check) {
  const AccountRoom& account = rooms.room<AccountRoom>();
  // The test goes in as a callable, not a ready answer, so the room runs it.
  return rooms.room<InstallRoom>().keep_check_while(std::move(check),
                                                    [&] { return session_current(account, work); });
}

}  // namespace launcher
