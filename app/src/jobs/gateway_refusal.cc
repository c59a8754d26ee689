#include "launcher/jobs/gateway_refusal.h"

#include "launcher/account/account.h"
#include "launcher/core/log.h"
#include "launcher/core/shared.h"
#include "launcher/page/views.h"
#include "wording/wording.h"

namespace launcher {

std::optional<View> answer_refusal(const AppHandle& app, Shared& st, const JobSession& session,
                                   const std::string& token, const gateway::GatewayError& error,
                                   const RefusalLines& lines) {
  using Kind = gateway::GatewayError::Kind;
  switch (error.kind()) {
    case Kind::SessionRefused:
      if (auto removed = st.session.forget_session_if_current(token)) {
        log_line(st.data_dir, std::string(lines.signed_out));
        finish_sign_out(app, st, *removed, wording::text("err_signed_out"));
      } else if (!lines.newer_kept.empty()) {
        log_line(st.data_dir, std::string(lines.newer_kept));
      }
      return signed_out_view();
    case Kind::NoAccess:
      if (lines.logs_no_access) {
        log_line(st.data_dir, lines.subject + ": no place on this channel");
      }
      if (lines.keeps_channels) keep_channels_for_session(st, session, error.channels());
      return no_access_view();
    case Kind::NeedsEmail:
      if (lines.keeps_channels) keep_channels_for_session(st, session, error.channels());
      return needs_email_view();
    case Kind::RateLimited:
    case Kind::Busy:
      if (!lines.retries_when_busy) return std::nullopt;
      log_line(st.data_dir, lines.subject + ": " + error.message());
      return error_view(gateway_error_text(error.kind()), ViewButton::Play, ViewAction::Play);
    case Kind::Unreachable:
    case Kind::WrongPassword:
    case Kind::PasswordClosed:
    case Kind::Status:
    case Kind::BadAnswer:
    case Kind::BadAddress:
      break;
  }
  return std::nullopt;
}

}  // namespace launcher
