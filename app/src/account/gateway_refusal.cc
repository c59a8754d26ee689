/*
 * Turns a gateway's refusal into the log line, account and view that fit it, and tells the caller
 * whether it was dealt with. `lines` carries the caller's wording and choices, so different
 * requests share one set of rules. True means no further answer is needed, even if a newer session
 * kept anything from being shown; false means nothing was logged or changed here.
 */
#include "launcher/account/gateway_refusal.h"

#include "launcher/account/account.h"
#include "launcher/account/account_room.h"
#include "launcher/account/session_rule.h"
#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "launcher/page/events.h"
#include "launcher/page/page_room.h"
#include "launcher/page/views.h"
#include "wording/wording.h"

namespace launcher {

bool answer_refusal(const AppHandle& app, const RoomSet<CoreRoom, PageRoom, AccountRoom>& rooms,
                    const SessionWork& work, const std::string& token,
                    const gateway::GatewayError& error, const RefusalLines& lines) {
  using Kind = gateway::GatewayError::Kind;
  const std::filesystem::path& data_dir = rooms.room<CoreRoom>().data_dir;
  PageRoom& page = rooms.room<PageRoom>();
  AccountRoom& account = rooms.room<AccountRoom>();
  switch (error.kind()) {
    case Kind::SessionRefused:
      // Forgets the session only while it still holds the refused token. If the request went out
      // with token A and the player has since signed in with B, B stays, the views are left alone
      // and the answer is still true.
      if (auto removed = account.forget_session_if_current(token)) {
        log_line(data_dir, std::string(lines.signed_out));
        finish_sign_out(app, account, data_dir, *removed, wording::text("err_signed_out"));
        set_view(app, page, signed_out_view());
      } else if (!lines.newer_kept.empty()) {
        log_line(data_dir, std::string(lines.newer_kept));
      }
      return true;
    case Kind::NoAccess:
      if (lines.logs_no_access) {
        log_line(data_dir, lines.subject + ": no place on this channel");
      }
      if (lines.keeps_channels) keep_channels_for_session(account, work, error.channels());
      show_for_session(app, rooms, work, no_access_view());
      return true;
    case Kind::NeedsEmail:
      if (lines.keeps_channels) keep_channels_for_session(account, work, error.channels());
      show_for_session(app, rooms, work, needs_email_view());
      return true;
    case Kind::RateLimited:
    case Kind::Busy:
      // Leaves before the log line, so a caller that handles this itself does not log it twice.
      if (!lines.retries_when_busy) return false;
      log_line(data_dir, lines.subject + ": " + error.message());
      show_for_session(
          app, rooms, work,
          error_view(gateway_error_text(error.kind()), ViewButton::Play, ViewAction::Play));
      return true;
    // Named one by one instead of under a default, so that a compiler can warn when a new kind is
    // added.
    case Kind::Unreachable:
    case Kind::WrongPassword:
    case Kind::PasswordClosed:
    case Kind::Status:
    case Kind::BadAnswer:
    case Kind::BadAddress:
      break;
  }
  return false;
}

}  // namespace launcher
