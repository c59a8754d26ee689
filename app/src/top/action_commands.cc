/*
 * Carries out the page's buttons. invoke_handler finds a body here by name and passes an
 * Invocation; the body works on the Shared state behind it, mostly by handing the request to a job
 * or room. The reply is null even when a press had no effect, and carries an error text when an
 * argument is missing or has the wrong type. Null therefore means the request was taken, not that
 * the work is done or has succeeded.
 */
#include <array>
#include <span>

#include "gateway/address.h"
#include "launcher/account/account.h"
#include "launcher/account/pairing.h"
#include "launcher/core/browser.h"
#include "launcher/crash/crash_report.h"
#include "launcher/install/install_jobs.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/news/news.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "launcher/play/play_job.h"
#include "launcher/refresh/refresh.h"
#include "launcher/top/shared.h"
#include "news/link.h"
#include "site/site.h"
#include "top/command_bodies.h"

namespace launcher {
namespace {

// Where the player gets each runtime: build settings, as the system's
// packages differ from one distribution to the next.
constexpr std::string_view kRuntimePage = QN_CXX_RUNTIME_PAGE;
constexpr std::string_view kWebViewPage = QN_WEB_VIEW_PAGE;

std::string web_app_page(std::string_view path) {
  return "https://" + gateway::built_in_hosts().pairing_host + std::string(path);
}

// The page does not say what its main button means. The action is read from the launcher's own
// view at the moment of the press, so a page that still draws an older label gets what the
// launcher offers now. While the game runs no action is taken.
CommandReply primary_command(const Invocation& in) {
  Shared& st = *in.st;
  if (st.play.game_running()) return CommandReply::null();
  const ViewAction action = st.page.view().action;
  // The switch has no default, so compilers that check enum switches can point here when a
  // ViewAction is added.
  switch (action) {
    case ViewAction::Play:
      start_play(in.app, *in.st);
      break;
    case ViewAction::Apply:
      start_apply(in.app, *in.st);
      break;
    case ViewAction::Check:
      start_refresh(in.app, st);
      break;
    case ViewAction::Repair:
      start_repair(in.app, *in.st);
      break;
    case ViewAction::ApplyPlace:
      open_in_browser(st.core, site::page("/apply"));
      break;
    case ViewAction::UpdateLauncher:
      install_launcher_update(in.app, *in.st);
      break;
    case ViewAction::SignIn:  // the page's own
    case ViewAction::None:
      break;
  }
  return CommandReply::null();
}

CommandReply stop_command(const Invocation& in) {
  stop_job(in.app, *in.st);
  return CommandReply::null();
}

// A press during a game is dropped with the same null reply as one that starts work, so the page
// cannot tell them apart. Repair and rollback follow the same rule.
CommandReply refresh_command(const Invocation& in) {
  if (!in.st->play.game_running()) start_refresh(in.app, *in.st);
  return CommandReply::null();
}

CommandReply repair_command(const Invocation& in) {
  if (!in.st->play.game_running()) start_repair(in.app, *in.st);
  return CommandReply::null();
}

CommandReply rollback_command(const Invocation& in) {
  if (!in.st->play.game_running()) start_rollback(in.app, *in.st);
  return CommandReply::null();
}

// The flag must be a JSON boolean. A text such as "true" is refused and the setting stays as it
// was.
CommandReply set_update_on_start_command(const Invocation& in) {
  auto on = in.args.flag("on");
  if (!on) return CommandReply::error(on.error());
  set_update_on_start(in.app, *in.st, *on);
  return CommandReply::null();
}

// Only asks for the check. What it finds is not in this reply; the page reads the updater's view
// with the `update` query.
CommandReply check_launcher_update_command(const Invocation& in) {
  in.st->launcher_update.request_check();
  return CommandReply::null();
}

CommandReply install_update_command(const Invocation& in) {
  install_launcher_update(in.app, *in.st);
  return CommandReply::null();
}

// Both arguments are read before the sign-in starts, so a missing password starts nothing. If both
// are missing, the error names the email, which is read first. The password is moved out of its
// result, which leaves no second copy in this function.
CommandReply sign_in_command(const Invocation& in) {
  auto email = in.args.text("email");
  if (!email) return CommandReply::error(email.error());
  auto password = in.args.text("password");
  if (!password) return CommandReply::error(password.error());
  start_password_sign_in(in.app, *in.st, *email, std::move(password).value());
  return CommandReply::null();
}

// A second press starts a new attempt; the first ends at its next look.
CommandReply sign_in_browser_command(const Invocation& in) {
  start_browser_sign_in(in.app, *in.st);
  return CommandReply::null();
}

// The pairing attempt is cancelled first, and then the account is set to the signed-out one.
CommandReply cancel_sign_in_command(const Invocation& in) {
  in.st->account.cancel_pairing();
  set_account(in.app, in.st->account, signed_out_account());
  return CommandReply::null();
}

// Without a pairing page there is nothing to reopen, and the press has no effect.
CommandReply reopen_browser_command(const Invocation& in) {
  if (auto page = in.st->account.pairing_page()) open_in_browser(in.st->core, *page);
  return CommandReply::null();
}

CommandReply create_account_command(const Invocation& in) {
  open_in_browser(in.st->core, web_app_page("/play"));
  return CommandReply::null();
}

CommandReply sign_out_command(const Invocation& in) {
  sign_out_here(in.app, *in.st);
  return CommandReply::null();
}

CommandReply sign_out_everywhere_command(const Invocation& in) {
  start_sign_out_everywhere(in.app, *in.st);
  return CommandReply::null();
}

// The page sends a position in the news list, not an address, so the link comes from the
// launcher's own entries.
CommandReply open_news_command(const Invocation& in) {
  auto index = in.args.unsigned_number("index");
  if (!index) return CommandReply::error(index.error());
  // One list serves both the range check and the lookup. With three entries, index 2 is the last
  // that can open; index 3 fails the test 3 < 3 and nothing opens.
  const std::vector<NewsEntry> entries = in.st->news.entries();
  std::optional<std::string> address;
  if (*index < entries.size() && entries[*index].link) {
    // check_link may return no address, and then the browser is left alone.
    address = news::check_link(*entries[*index].link);
  }
  if (address) open_in_browser(in.st->core, *address);
  return CommandReply::null();
}

CommandReply open_prerequisite_command(const Invocation& in) {
  auto id = in.args.text("id");
  if (!id) return CommandReply::error(id.error());
  // A name that is no runtime of the list opens nothing.
  const std::optional<Prerequisite> named = prerequisite_named(*id);
  if (!named) return CommandReply::null();
  switch (*named) {
    case Prerequisite::VcRuntime:
      open_in_browser(in.st->core, kRuntimePage);
      break;
    case Prerequisite::WebView2:
      open_in_browser(in.st->core, kWebViewPage);
      break;
  }
  return CommandReply::null();
}

// The thread does nothing when no crash is pending.
CommandReply send_crash_report_command(const Invocation& in) {
  start_crash_report(in.app, *in.st);
  return CommandReply::null();
}

// Clears the pending crash before the empty view is set, so the notice goes together with the
// crash it was about.
CommandReply dismiss_crash_command(const Invocation& in) {
  in.st->crash.clear_pending_crash();
  set_crash(in.app, in.st->crash, no_crash_view());
  return CommandReply::null();
}

}  // namespace

// The buttons: jobs, sign-in and sign-out, the launcher update, news, the
// computer list and the crash notice.
std::span<const CommandEntry> action_commands() {
  // The table is static because the returned span only points at it. invoke_handler takes the
  // first entry whose name matches, so a name must not appear twice, here or in another room.
  static constexpr auto kCommands = std::to_array<CommandEntry>({
      {"primary", primary_command},
      {"stop", stop_command},
      {"refresh", refresh_command},
      {"repair", repair_command},
      {"rollback", rollback_command},
      {"set_update_on_start", set_update_on_start_command},
      {"check_launcher_update", check_launcher_update_command},
      {"install_update", install_update_command},
      {"sign_in", sign_in_command},
      {"sign_in_browser", sign_in_browser_command},
      {"cancel_sign_in", cancel_sign_in_command},
      {"reopen_browser", reopen_browser_command},
      {"create_account", create_account_command},
      {"sign_out", sign_out_command},
      {"sign_out_everywhere", sign_out_everywhere_command},
      {"open_news", open_news_command},
      {"open_prerequisite", open_prerequisite_command},
      {"send_crash_report", send_crash_report_command},
      {"dismiss_crash", dismiss_crash_command},
  });
  return kCommands;
}

}  // namespace launcher
