#include "launcher/account/account.h"

#include "gateway/credential_store.h"
#include "gateway/endpoints.h"
#include "gateway/gateway.h"
#include "gateway/records.h"
#include "launcher/account/account_room.h"
#include "launcher/account/session_rule.h"
#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "platform/text.h"
#include "wording/wording.h"

namespace launcher {
namespace {

std::string trimmed(std::string_view text) {
  return std::string(platform::trim_white_space(text));
}

}  // namespace

AccountView signed_in_account_view(const std::optional<gateway::Me>& me) {
  AccountView view{AccountState::SignedIn, wording::text("account_signed_in"), std::nullopt, ""};
  if (!me) return view;
  if (me->display_name && !trimmed(*me->display_name).empty()) {
    view.who = wording::text_with("account_signed_in_as", {{"name", trimmed(*me->display_name)}});
  } else if (me->email && !trimmed(*me->email).empty()) {
    // An address of only blanks counts as none, like a blank display name:
    // named by it the line would read "Signed in as " with no name at all.
    view.who = wording::text_with("account_signed_in_as", {{"name", trimmed(*me->email)}});
  }
  return view;
}

std::string gateway_error_text(gateway::GatewayError::Kind kind) {
  using Kind = gateway::GatewayError::Kind;
  switch (kind) {
    case Kind::Unreachable:
      return wording::text("err_gateway_offline");
    case Kind::SessionRefused:
      return wording::text("err_signed_out");
    case Kind::WrongPassword:
      return wording::text("err_wrong_password");
    case Kind::PasswordClosed:
      return wording::text("err_password_closed");
    case Kind::RateLimited:
      return wording::text("err_rate_limited");
    case Kind::Busy:
      return wording::text("err_gateway_busy");
    case Kind::NoAccess:
      return wording::text("state_no_access");
    case Kind::NeedsEmail:
      return wording::text("state_needs_email");
    case Kind::Status:
    case Kind::BadAnswer:
    case Kind::BadAddress:
      break;
  }
  return wording::text("err_gateway_bad");
}

void finish_sign_out(const AppHandle& app, AccountRoom& room, const std::filesystem::path& data_dir,
                     const gateway::StoreResult& removed, std::string message) {
  if (!removed) {
    log_line(data_dir, "the session could not be removed from Credential Manager: " +
                           removed.error().message());
    message = wording::text("err_store_clear");
  }
  room.clear_channels();
  set_account(app, room, signed_out_account(std::move(message)));
}

void sign_out_with_notice(const AppHandle& app, AccountRoom& room,
                          const std::filesystem::path& data_dir, std::string message) {
  gateway::StoreResult removed = room.forget_session();
  finish_sign_out(app, room, data_dir, removed, std::move(message));
}

void keep_session(const AppHandle& app, const SignInRooms& rooms, const std::string& token,
                  const SessionWork& asked) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  AccountRoom& account = rooms.room<AccountRoom>();
  std::optional<gateway::StoreResult> kept = account.set_session_if(token, asked.generation());
  if (!kept) return;
  const gateway::StoreResult& saved = *kept;
  // What follows is the new session's work: a sign-out while the gateway is
  // asked who it is ends the question, and its signed-out account stands.
  const SessionWork work = session_work_of(rooms, asked.generation() + 1);
  std::optional<gateway::Me> me;
  if (core.gateway) {
    if (auto answer = gateway::me(*core.gateway, token, work.stop()))
      me = std::move(answer).value();
  }
  AccountView view = signed_in_account_view(me);
  if (!saved) {
    log_line(core.data_dir, "the session could not be kept: " + saved.error().message());
    view.message = wording::text("err_store");
  }
  if (!session_current(account, work)) return;
  log_line(core.data_dir, "signed in");
  if (!show_account_for_session(app, account, work, std::move(view))) return;
  // The refresh sits above the account: it is reached through the
  // account's hook, as the new session's work.
  rooms.room<JobRoom>().start(work, "refresh-idle", [app, rooms](const SessionWork& refresh) {
    rooms.room<AccountRoom>().refresh_when_idle_for(app, refresh);
  });
}

void start_password_sign_in(const AppHandle& app, const SignInRooms& rooms,
                            const std::string& email, std::string password) {
  if (!rooms.room<CoreRoom>().gateway) return;
  AccountRoom& account = rooms.room<AccountRoom>();
  if (platform::trim_white_space(email).empty() || password.empty()) {
    set_account(app, account, signed_out_account(wording::text("err_email_missing")));
    return;
  }
  set_account(app, account, signing_in_account());
  rooms.room<JobRoom>().start(
      session_work(rooms), "sign-in",
      [app, rooms, email, password = std::move(password)](const SessionWork& work) mutable {
        password_sign_in_thread(app, rooms, work, email, std::move(password));
      });
}

void sign_out_here(const AppHandle& app, const SignOutRooms& rooms) {
  const std::filesystem::path& data_dir = rooms.room<CoreRoom>().data_dir;
  log_line(data_dir, "signed out on this computer");
  sign_out_with_notice(app, rooms.room<AccountRoom>(), data_dir, "");
  set_view(app, rooms.room<PageRoom>(), signed_out_view());
}

void start_sign_out_everywhere(const AppHandle& app, const SignOutEverywhereRooms& rooms) {
  if (!rooms.room<CoreRoom>().gateway) return;
  AccountRoom& account = rooms.room<AccountRoom>();
  if (!account.session_token()) return;
  // Looked at under the account's lock: a sign-out that forgot the session
  // meanwhile shows its own account after this, or this sees it.
  const bool asked =
      change_account(app, account, [](const AccountView& shown) -> std::optional<AccountView> {
        if (shown.state != AccountState::SignedIn) return std::nullopt;
        return signing_out_account(shown);
      });
  if (!asked) return;
  rooms.room<JobRoom>().start("sign-out-all",
                              [app, rooms] { sign_out_everywhere_thread(app, rooms); });
}

void restore_session_thread(const AppHandle& app, const SignInRooms& rooms,
                            platform::BusyGuard busy) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  AccountRoom& account = rooms.room<AccountRoom>();
  if (!core.gateway) {
    set_account(app, account, no_gateway_account());
  } else {
    // An older launcher's entry: whatever its removal says, it is gone or
    // stays unused.
    (void)gateway::legacy_session_store()->remove();
    gateway::StoreResult loaded = account.load_session();
    // The restore is the work of the session it found; a sign-in or
    // sign-out while the gateway is asked about it ends the question and
    // shows its own account, which the answer must not cover.
    const SessionWork found = session_work(rooms);
    std::optional<std::string> token = account.session_token();
    if (!loaded) {
      log_line(core.data_dir, "Credential Manager could not be read: " + loaded.error().message());
      set_account(app, account, signed_out_account());
    } else if (!token) {
      set_account(app, account, signed_out_account());
    } else if (auto me = gateway::me(*core.gateway, *token, found.stop())) {
      show_account_for_session(app, account, found, signed_in_account_view(std::move(me).value()));
    } else if (!session_current(account, found)) {
      // Ended by the change of the session; that change shows its own.
    } else if (me.error().kind() == gateway::GatewayError::Kind::SessionRefused) {
      // Only the refused token goes: a sign-in that finished while the
      // gateway was asked holds a newer one, which stays.
      if (auto removed = account.forget_session_if_current(*token)) {
        log_line(core.data_dir, "the kept session has ended; signed out");
        finish_sign_out(app, account, core.data_dir, *removed, wording::text("err_signed_out"));
      } else {
        log_line(core.data_dir, "the kept session has ended; a newer sign-in is kept");
      }
    } else {
      log_line(core.data_dir, "who is signed in: " + me.error().message());
      show_account_for_session(app, account, found, signed_in_account_view(std::nullopt));
    }
  }
  // The restore holds the job flag: the refresh runs as its work.
  account.refresh(app);
  busy.release();
}

void password_sign_in_thread(const AppHandle& app, const SignInRooms& rooms,
                             const SessionWork& asked, const std::string& email,
                             std::string password) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  AccountRoom& account = rooms.room<AccountRoom>();
  if (!core.gateway) return;
  auto token =
      gateway::sign_in_with_password(*core.gateway, trimmed(email), password, asked.stop());
  // The password is not needed beyond the request.
  std::fill(password.begin(), password.end(), '\0');
  // Signed out (or in by another way) while the gateway was asked: that
  // choice stands, and this answer is dropped.
  if (!session_current(account, asked)) return;
  if (!token) {
    log_line(core.data_dir, "sign-in by password: " + token.error().message());
    show_account_for_session(app, account, asked,
                             signed_out_account(gateway_error_text(token.error().kind())));
    return;
  }
  keep_session(app, rooms, std::move(token).value(), asked);
}

void sign_out_everywhere_thread(const AppHandle& app, const SignOutRooms& rooms) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  AccountRoom& account = rooms.room<AccountRoom>();
  if (!core.gateway) return;
  // None: the sign-out that forgot it shows its own account.
  std::optional<std::string> token = account.session_token();
  if (!token) return;
  if (auto done = gateway::logout(*core.gateway, *token); !done) {
    log_line(core.data_dir, "sign out everywhere: " + done.error().message());
    // Told whatever the account view has become meanwhile: the sessions
    // elsewhere are still open, which a sign-out here does not change.
    change_account(app, account, [](AccountView shown) -> std::optional<AccountView> {
      if (shown.state == AccountState::SigningOut) shown.state = AccountState::SignedIn;
      shown.message = wording::text("err_sign_out_everywhere");
      return shown;
    });
    return;
  }
  std::optional<gateway::StoreResult> removed = account.forget_session_if_current(*token);
  if (!removed) {
    log_line(core.data_dir, "signed out everywhere; a newer sign-in is kept");
    // The change of the session shows its own account; one still waiting
    // on this answer is signed in with the newer session.
    change_account(app, account, [](AccountView shown) -> std::optional<AccountView> {
      if (shown.state != AccountState::SigningOut) return std::nullopt;
      shown.state = AccountState::SignedIn;
      shown.message.clear();
      return shown;
    });
    return;
  }
  log_line(core.data_dir, "signed out everywhere");
  finish_sign_out(app, account, core.data_dir, *removed, "");
  set_view(app, rooms.room<PageRoom>(), signed_out_view());
}

}  // namespace launcher
