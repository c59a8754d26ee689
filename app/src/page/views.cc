/*
 * Turns engine progress, engine errors and account or crash states into finished values for the
 * page: a state, worded text and, for a view, a button with its action. Progress goes through
 * progress_view_of and phase_view, mostly on to working_view. An engine error goes through
 * problem_view, which takes its wording from engine_error_text unless the cause is the network or
 * an old launcher. The builders keep no state and show nothing by themselves: a caller stores or
 * sends the result. PageRoom holds the current view and starts with the checking view, so a reader
 * finds one before any job has reported.
 */
#include "launcher/page/views.h"

#include <algorithm>
#include <utility>

#include "engine/error.h"
#include "engine/progress.h"
#include "launcher/page/page_room.h"
#include "wording/wording.h"

namespace launcher {
namespace {

using engine::ProgressPhase;

// The braces fill View in member order, so the last two values are can_stop and progress: no stop
// and no measured progress unless a caller sets them afterwards.
View view_of(ViewState state, std::string text, ViewButton button, ViewAction action) {
  return View{state, std::move(text), button, action, false, std::nullopt};
}

// A view while a job works: nothing to press, and perhaps a stop.
View working_view(ViewState state, std::string text, bool can_stop) {
  View view = view_of(state, std::move(text), ViewButton::Wait, ViewAction::None);
  view.can_stop = can_stop;
  return view;
}

// With a rate, the text gains a speed and a time left, found by whole division: 1000 bytes in
// total, 250 done and a rate of 100 give format_eta 750 / 100 = 7.
std::string downloading_text(const engine::Progress& p) {
  const std::string done = wording::format_size(p.done);
  const std::string total = wording::format_size(p.total);
  // A rate of zero gives the text without speed or time, and keeps the division below from
  // dividing by zero.
  if (p.rate == 0)
    return wording::text_with("state_downloading", {{"done", done}, {"total", total}});
  // The counts are unsigned, so a done beyond total would wrap to a huge remainder; it counts as
  // nothing left instead.
  const std::uint64_t remaining = p.done > p.total ? 0 : p.total - p.done;
  const std::string rate =
      wording::text_with("unit_rate", {{"size", wording::format_size(p.rate)}});
  const std::string eta = wording::format_eta(remaining / p.rate);
  return wording::text_with("state_downloading_rate",
                            {{"done", done}, {"total", total}, {"rate", rate}, {"eta", eta}});
}

View phase_view(const engine::Progress& p) {
  switch (p.phase) {
    case ProgressPhase::Checking:
      return checking_view();
    case ProgressPhase::Preparing:
      return working_view(ViewState::Preparing, wording::text("state_preparing"), true);
    case ProgressPhase::Downloading:
      return working_view(ViewState::Downloading, downloading_text(p), true);
    case ProgressPhase::Verifying:
      return working_view(
          ViewState::Verifying,
          wording::text_with("state_verifying", {{"done", wording::format_size(p.done)},
                                                 {"total", wording::format_size(p.total)}}),
          true);
    // Both phases leave the switch for the view below, which offers no stop. Without a default
    // case, a compiler can warn when a phase is added but not handled.
    case ProgressPhase::Switching:
    case ProgressPhase::Finished:
      break;
  }
  return working_view(ViewState::Switching, wording::text("state_switching"), false);
}

}  // namespace

PageRoom::PageRoom() : view_(checking_view()) {}

// The caller gets its own copy, so a view stored later does not change one already read.
View PageRoom::view() const {
  return view_.get();
}

void PageRoom::store_view(View view) {
  view_.set(std::move(view));
}

// The decision is handed down as a function of the held view. A caller that used view() and then
// store_view() instead could overwrite a view stored in between.
std::optional<View> PageRoom::store_changed_view(
    const std::function<std::optional<View>(const View&)>& change) {
  return view_.change(change);
}

// The condition is passed down with the view rather than tested here first, where its answer could
// be out of date by the time the view is stored.
bool PageRoom::store_view_while(View view, const std::function<bool()>& still) {
  return view_.set_while(std::move(view), still);
}

View checking_view() {
  return view_of(ViewState::Checking, wording::text("state_checking"), ViewButton::Wait,
                 ViewAction::None);
}

// Progress is handed in because working_view leaves it empty; passing the last known share keeps
// it on the page while the job winds down.
View stopping_view(std::optional<double> progress) {
  View view = working_view(ViewState::Stopping, wording::text("state_stopping"), false);
  view.progress = progress;
  return view;
}

View stoppable_checking_view() {
  return working_view(ViewState::Checking, wording::text("state_checking"), true);
}

View signed_out_view() {
  return view_of(ViewState::SignedOut, wording::text("state_signed_out"), ViewButton::SignIn,
                 ViewAction::SignIn);
}

View ready_view(const std::string& version) {
  return view_of(ViewState::Ready, wording::text_with("state_ready", {{"version", version}}),
                 ViewButton::Play, ViewAction::Play);
}

// Retry leads to a new check, not straight back into the work that was cancelled.
View cancelled_view() {
  return view_of(ViewState::Cancelled, wording::text("state_cancelled"), ViewButton::Retry,
                 ViewAction::Check);
}

View needs_install_view(std::uint64_t download_bytes) {
  return view_of(
      ViewState::NeedsInstall,
      wording::text_with("state_needs_install", {{"size", wording::format_size(download_bytes)}}),
      ViewButton::Install, ViewAction::Apply);
}

View needs_update_view(std::uint64_t download_bytes) {
  return view_of(
      ViewState::NeedsUpdate,
      wording::text_with("state_needs_update", {{"size", wording::format_size(download_bytes)}}),
      ViewButton::Update, ViewAction::Apply);
}

// State, button and action equal those of needs_update_view, so code that tests them cannot tell
// the two apart; the difference is in the text, which also names the version.
View moved_back_view(const std::string& version, std::uint64_t download_bytes) {
  return view_of(
      ViewState::NeedsUpdate,
      wording::text_with("state_moved_back",
                         {{"version", version}, {"size", wording::format_size(download_bytes)}}),
      ViewButton::Update, ViewAction::Apply);
}

// The button Apply and the action Apply are separate things: this button goes with ApplyPlace,
// while the action Apply belongs to the install and update views.
View no_access_view() {
  return view_of(ViewState::NoAccess, wording::text("state_no_access"), ViewButton::Apply,
                 ViewAction::ApplyPlace);
}

// In this state, as in NoAccess, access_watch_thread keeps asking the gateway, so the view can
// give way without Retry being pressed.
View needs_email_view() {
  return view_of(ViewState::NeedsEmail, wording::text("state_needs_email"), ViewButton::Retry,
                 ViewAction::Check);
}

View starting_view() {
  return view_of(ViewState::Starting, wording::text("state_starting"), ViewButton::Wait,
                 ViewAction::None);
}

View playing_view() {
  return view_of(ViewState::Playing, wording::text("state_playing"), ViewButton::Playing,
                 ViewAction::None);
}

View launcher_update_view(const std::string& version) {
  return view_of(ViewState::LauncherUpdate,
                 wording::text_with("state_launcher_update", {{"version", version}}),
                 ViewButton::UpdateLauncher, ViewAction::UpdateLauncher);
}

View progress_view_of(const engine::Progress& p) {
  View view = phase_view(p);
  // In the other phases progress stays empty, even when the counts are set.
  const bool measured =
      p.phase == ProgressPhase::Downloading || p.phase == ProgressPhase::Verifying;
  // A total of zero leaves progress empty, which avoids a division by zero and makes view_json
  // write null.
  if (measured && p.total != 0) {
    // Dividing as double keeps the fraction: 50 of 200 gives 0.25. The cap turns 210 of 200 into
    // 1.0.
    view.progress = std::min(1.0, static_cast<double>(p.done) / static_cast<double>(p.total));
  }
  return view;
}

// Button and action are not checked against each other, so the caller must pass a pair that
// belongs together, such as Repair with Repair.
View error_view(std::string text, ViewButton button, ViewAction action) {
  return view_of(ViewState::Error, std::move(text), button, action);
}

AccountView signed_out_account(std::string message) {
  return AccountView{AccountState::SignedOut, "", std::nullopt, std::move(message)};
}

AccountView signing_in_account() {
  return AccountView{AccountState::SigningIn, "", std::nullopt, wording::text("signin_working")};
}

// Works on its own copy of the signed-in account, so who and code carry over while state and
// message change.
AccountView signing_out_account(AccountView signed_in) {
  signed_in.state = AccountState::SigningOut;
  signed_in.message = wording::text("account_signing_out_everywhere");
  return signed_in;
}

AccountView pairing_account(std::string user_code) {
  return AccountView{AccountState::Pairing, "", std::move(user_code), ""};
}

// The wording goes into who, which signed_out_account leaves empty, and message stays empty.
AccountView no_gateway_account() {
  return AccountView{AccountState::NoGateway, wording::text("account_no_gateway"), std::nullopt,
                     ""};
}

CrashView no_crash_view() {
  return CrashView{CrashState::None, ""};
}

CrashView crash_offer_view() {
  return CrashView{CrashState::Offer, wording::text("crash_offer")};
}

CrashView crash_sending_view() {
  return CrashView{CrashState::Sending, wording::text("crash_sending")};
}

CrashView crash_failed_view() {
  return CrashView{CrashState::Failed, wording::text("crash_failed")};
}

// An installed build can still be offered for play; without one, Retry leads to a new check. Only
// the presence of a version counts here, not its value.
View worker_unusable_view(const std::optional<std::string>& installed) {
  return error_view(wording::text("err_worker_unusable"),
                    installed ? ViewButton::Play : ViewButton::Retry,
                    installed ? ViewAction::Play : ViewAction::Check);
}

View worker_lost_view(ViewButton button, ViewAction action) {
  return error_view(wording::text("err_worker_lost"), button, action);
}

std::string engine_error_text(const engine::EngineError& error) {
  using Kind = engine::ErrorKind;
  switch (error.kind()) {
    case Kind::NoAnswer:
    case Kind::NotFound:
    case Kind::Status:
      return wording::text("state_offline");
    case Kind::ManifestRefused: {
      // The manifest error is read inside this case, where the kind says there is one. A bad
      // signature and an untrusted key share one wording; other kinds count as malformed.
      const auto kind = error.manifest_error().kind();
      const bool refused = kind == manifest::ManifestError::Kind::Signature ||
                           kind == manifest::ManifestError::Kind::UntrustedKey;
      return wording::text(refused ? "err_refused" : "err_malformed");
    }
    case Kind::ForeignAddress:
      return wording::text("err_foreign_host");
    case Kind::WrongChannel:
      return wording::text("err_wrong_channel");
    case Kind::Stale:
      return wording::text("err_stale");
    case Kind::Expired:
      return wording::text("err_expired");
    case Kind::LauncherTooOld:
      return wording::text("state_launcher_old");
    case Kind::HashMismatch:
    case Kind::SizeMismatch:
      return wording::text("err_damaged");
    case Kind::ShorterOnServer:
      return wording::text("err_incomplete");
    case Kind::DiskSpace:
      return wording::text_with("err_space",
                                {{"needed", wording::format_size(error.needed())},
                                 {"available", wording::format_size(error.free_bytes())}});
    case Kind::UnnamedFiles:
      return wording::text("err_extra_files");
    case Kind::ArgNotAllowed:
      return wording::text("err_launch");
    case Kind::NotLocalDisk:
      return wording::text("err_not_local");
    case Kind::Busy:
      return wording::text("err_busy");
    case Kind::Cancelled:
      return wording::text("state_cancelled");
    case Kind::NotInstalled:
      return wording::text("err_not_installed");
    case Kind::NoPrevious:
      return wording::text("err_no_previous");
    // Io shares the folder wording below, which also serves as the answer for a kind the switch
    // does not list.
    case Kind::Io:
      break;
  }
  return wording::text("err_folder");
}

// Whatever the error, installed picks the button: Play with a build, Retry without. The play job
// passes no version for errors such as NotLocalDisk, and so gets Retry even with a build on disk.
View problem_view(const engine::EngineError& error, const std::optional<std::string>& installed) {
  using Kind = engine::ErrorKind;
  View view;
  // engine_error_text gives these same kinds the offline wording. Change both lists together, or
  // the view's state and the text shown elsewhere will disagree.
  const bool offline = error.kind() == Kind::NoAnswer || error.kind() == Kind::NotFound ||
                       error.kind() == Kind::Status;
  if (offline) {
    view.state = ViewState::Offline;
    view.text = installed ? wording::text_with("state_offline_playable", {{"version", *installed}})
                          : wording::text("state_offline");
  } else if (error.kind() == Kind::LauncherTooOld) {
    view.state = ViewState::LauncherOld;
    view.text = wording::text("state_launcher_old");
  } else {
    view.state = ViewState::Error;
    view.text = engine_error_text(error);
  }
  view.button = installed ? ViewButton::Play : ViewButton::Retry;
  view.action = installed ? ViewAction::Play : ViewAction::Check;
  return view;
}

}  // namespace launcher
