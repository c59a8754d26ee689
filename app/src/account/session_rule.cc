/*
 * Ties work to the session generation it began under. A caller takes a SessionWork first and
 * passes it along with its results; the show and keep functions then hand the setter a predicate
 * that compares that generation with the account's current one.
 */
#include "launcher/account/session_rule.h"

#include "launcher/account/account_room.h"
#include "launcher/page/events.h"
#include "launcher/page/page_room.h"

namespace launcher {
SessionWork session_work(const SessionRooms& rooms) {
  AccountRoom& account = rooms.room<AccountRoom>();
  return account.work_for(account.session_generation());
}

// For work whose generation the caller noted earlier: reading the current one here could tie that
// work to a later session.
SessionWork session_work_of(const SessionRooms& rooms, std::uint64_t generation) {
  AccountRoom& account = rooms.room<AccountRoom>();
  return account.work_for(generation);
}

bool session_current(const AccountRoom& account, const SessionWork& work) {
  return account.session_generation() == work.generation();
}

void end_gone_session_work(AccountRoom& account, const std::function<void()>& stop_check) {
  account.session_changed(stop_check);
}

bool show_for_session(const AppHandle& app, const RoomSet<PageRoom, AccountRoom>& rooms,
                      const SessionWork& work, View view) {
  const AccountRoom& account = rooms.room<AccountRoom>();
  // The check goes in as a predicate, so it can be made at the moment of setting; a plain test
  // before the call could be out of date by then.
  return set_view_while(app, rooms.room<PageRoom>(), std::move(view),
                        [&] { return session_current(account, work); });
}

bool show_account_for_session(const AppHandle& app, AccountRoom& account, const SessionWork& work,
                              AccountView view) {
  return set_account_while(app, account, std::move(view),
                           [&] { return session_current(account, work); });
}

bool keep_channels_for_session(AccountRoom& account, const SessionWork& work,
                               gateway::ChannelList channels) {
  return account.keep_channels_while(std::move(channels),
                                     [&] { return session_current(account, work); });
}

// started_ is computed through account_, so account_ has to be declared before it in the class.
SessionCheck::SessionCheck(const SessionRooms& rooms, const SessionWork& work)
    : account_(rooms.room<AccountRoom>()), started_(account_.mark_check_started(work)) {}

SessionCheck::~SessionCheck() {
  // A check that was refused at the start leaves the mark alone, since it never set it.
  if (started_) account_.mark_check_ended();
}

}  // namespace launcher
