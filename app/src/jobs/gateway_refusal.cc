/*
 * Decides what a gateway error met during session work means for the player: a sign-out, another
 * view, or nothing. The caller's lines carry the log wording and the switches that differ between
 * jobs. True means the refusal is settled here; false leaves the error to the caller, with nothing
 * logged or shown. Views and channels go through the session-checked helpers, because the answer
 * can arrive after the session has changed.
 */
#include "launcher/jobs/gateway_refusal.h"

#include "launcher/account/account.h"
#include "launcher/core/log.h"
#include "launcher/top/shared.h"
#include "launcher/jobs/job_session.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "wording/wording.h"

namespace launcher {

bool answer_refusal(const AppHandle& app, Shared& st, const SessionWork& work,
                    const std::string& token, const gateway::GatewayError& error,
                    const RefusalLines& lines) {
  using Kind = gateway::GatewayError::Kind;
  switch (error.kind()) {
    case Kind::SessionRefused:
      // Removal is tied to the token that was refused, so a late refusal of an old token does not
      // sign out a newer session; that case gets at most a log line.
      if (auto removed = st.forget_session_if_current(token)) {
        log_line(st.data_dir, std::string(lines.signed_out));
        finish_sign_out(app, st, st.data_dir, *removed, wording::text("err_signed_out"));
        set_view(app, st, signed_out_view());
      } else if (!lines.newer_kept.empty()) {
        log_line(st.data_dir, std::string(lines.newer_kept));
      }
      return true;
    case Kind::NoAccess:
      if (lines.logs_no_access) {
        log_line(st.data_dir, lines.subject + ": no place on this channel");
      }
      if (lines.keeps_channels) keep_channels_for_session(st, work, error.channels());
      show_for_session(app, st, work, no_access_view());
      return true;
    case Kind::NeedsEmail:
      if (lines.keeps_channels) keep_channels_for_session(st, work, error.channels());
      show_for_session(app, st, work, needs_email_view());
      return true;
    case Kind::RateLimited:
    case Kind::Busy:
      // Checked before the log line, so a job that leaves busy answers to its caller does not
      // report them twice.
      if (!lines.retries_when_busy) return false;
      log_line(st.data_dir, lines.subject + ": " + error.message());
      show_for_session(
          app, st, work,
          error_view(gateway_error_text(error.kind()), ViewButton::Play, ViewAction::Play));
      return true;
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
