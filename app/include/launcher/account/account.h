#pragma once

// The account flows the core starts: the restore of the kept session at
// start, sign-in by password and the sign-outs. Each thread body runs on a
// thread of its own and reports through the account view; none of them logs
// or shows the session token or the password.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/error.h"
#include "gateway/session_store.h"
#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/jobs/job_kind.h"
#include "launcher/page/payloads.h"
#include "platform/busy_guard.h"
#include "platform/clock.h"

namespace gateway {
struct Me;
}

namespace launcher {

class AccountRoom;
class JobRoom;
class PageRoom;
struct CoreRoom;

// What a sign-in reaches: the gateway and the log, the runner its threads
// and the refresh that follows it go through, and the account.
using SignInRooms = RoomSet<CoreRoom, JobRoom, AccountRoom>;
// What a sign-out reaches: the log, the main view it leaves signed out, and
// the account.
using SignOutRooms = RoomSet<CoreRoom, PageRoom, AccountRoom>;
// The same with the runner, for the sign-out everywhere, which asks the
// gateway on a thread of its own.
using SignOutEverywhereRooms = RoomSet<CoreRoom, PageRoom, JobRoom, AccountRoom>;

// "signed_in", naming the player by display name or e-mail when the
// gateway gave one.
AccountView signed_in_account_view(const std::optional<gateway::Me>& me);

// The wording text the player sees for a gateway error.
std::string gateway_error_text(gateway::GatewayError::Kind kind);

// The end of every sign-out: the channel list is emptied and the account
// view becomes "signed_out" with `message` (or the store's failure).
// `data_dir` holds the log the store's failure is written to.
void finish_sign_out(const AppHandle& app, AccountRoom& room, const std::filesystem::path& data_dir,
                     const gateway::StoreResult& removed, std::string message);
void sign_out_with_notice(const AppHandle& app, AccountRoom& room,
                          const std::filesystem::path& data_dir, std::string message);

// Makes `token` the session, asks who is signed in, shows it, then starts
// a state refresh once no job runs. A token granted for `asked` after that
// session was signed out (or replaced) is dropped without a word: the
// player's later choice stands. The question who is signed in is the new
// session's work, ended by a sign-out.
void keep_session(const AppHandle& app, const SignInRooms& rooms, const std::string& token,
                  const SessionWork& asked);

// The sign-in by password: an address of only blanks or an empty password
// is turned down at once; otherwise the account shows "signing_in" and a
// thread of the current session asks the gateway. Nothing without a gateway.
void start_password_sign_in(const AppHandle& app, const SignInRooms& rooms,
                            const std::string& email, std::string password);
// The sign-out on this computer: the session is forgotten here only, and
// the main view and the account show signed out.
void sign_out_here(const AppHandle& app, const SignOutRooms& rooms);
// The sign-out everywhere, on a thread of its own, for the account signed
// in: the account shows "signing_out" until the gateway has answered.
// Nothing without a gateway, nor while no account is signed in (a press
// of a Settings screen drawn before a sign-out) or one is signing out.
void start_sign_out_everywhere(const AppHandle& app, const SignOutEverywhereRooms& rooms);

// Thread bodies.
// Refreshes the state once the account is known; the caller holds `busy`
// and the restore keeps it until then.
void restore_session_thread(const AppHandle& app, const SignInRooms& rooms,
                            platform::BusyGuard busy);
// Session work of the session the sign-in was asked under.
void password_sign_in_thread(const AppHandle& app, const SignInRooms& rooms,
                             const SessionWork& asked, const std::string& email,
                             std::string password);
// Ends the "signing_out" account: signed out once the gateway ended the
// sessions, else signed in again with the failure or, for a session that
// changed meanwhile, as that change left it.
void sign_out_everywhere_thread(const AppHandle& app, const SignOutRooms& rooms);

}  // namespace launcher
