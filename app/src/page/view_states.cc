/*
 * Gives each fixed value of the page's enums the name it travels under, and finds a prerequisite
 * by its name. The JSON codec uses these names in both directions, so within one enum they must
 * differ. Across enums they may repeat, as "ready" does for ViewState and UpdateState, because the
 * type selects the overload.
 */
#include "launcher/page/view_states.h"

namespace launcher {

// Each switch names every value: a value added without its name fails the
// build (-Wswitch), and the page's names stay byte for byte in this file.

std::string_view page_name(ViewState state) {
  switch (state) {
    case ViewState::Checking:
      return "checking";
    case ViewState::SignedOut:
      return "signed_out";
    case ViewState::NoAccess:
      return "no_access";
    case ViewState::NeedsEmail:
      return "needs_email";
    case ViewState::NeedsInstall:
      return "needs_install";
    case ViewState::Ready:
      return "ready";
    case ViewState::NeedsUpdate:
      return "needs_update";
    case ViewState::Offline:
      return "offline";
    case ViewState::LauncherOld:
      return "launcher_old";
    case ViewState::LauncherUpdate:
      return "launcher_update";
    case ViewState::Error:
      return "error";
    case ViewState::Cancelled:
      return "cancelled";
    case ViewState::Preparing:
      return "preparing";
    case ViewState::Downloading:
      return "downloading";
    case ViewState::Verifying:
      return "verifying";
    case ViewState::Switching:
      return "switching";
    case ViewState::Starting:
      return "starting";
    case ViewState::Playing:
      return "playing";
    case ViewState::Stopping:
      return "stopping";
  }
  // Reached only by a number outside the enum. The codec runs through such numbers when it reads
  // an unknown text, so this must stay a name that a real value already has: a new one would be
  // accepted as a value that does not exist.
  return "error";
}

std::string_view page_name(ViewButton button) {
  switch (button) {
    case ViewButton::Wait:
      return "action_wait";
    case ViewButton::SignIn:
      return "action_sign_in";
    case ViewButton::Apply:
      return "action_apply";
    case ViewButton::Retry:
      return "action_retry";
    case ViewButton::Install:
      return "action_install";
    case ViewButton::Play:
      return "action_play";
    case ViewButton::Update:
      return "action_update";
    case ViewButton::Repair:
      return "action_repair";
    case ViewButton::UpdateLauncher:
      return "action_update_launcher";
    case ViewButton::Playing:
      return "action_playing";
  }
  // An unknown number falls back to the name of Wait.
  return "action_wait";
}

std::string_view page_name(ViewAction action) {
  switch (action) {
    case ViewAction::None:
      return "none";
    case ViewAction::SignIn:
      // Written without an underscore, unlike action_sign_in for the button; the two are separate
      // names and the page compares them as they stand.
      return "signin";
    case ViewAction::Check:
      return "check";
    case ViewAction::Apply:
      return "apply";
    case ViewAction::Play:
      return "play";
    case ViewAction::Repair:
      return "repair";
    case ViewAction::ApplyPlace:
      return "apply_place";
    case ViewAction::UpdateLauncher:
      return "update_launcher";
  }
  // An unknown number names no action, so it cannot pass for one that starts something.
  return "none";
}

std::string_view page_name(AccountState state) {
  switch (state) {
    case AccountState::SignedOut:
      return "signed_out";
    case AccountState::SigningIn:
      return "signing_in";
    case AccountState::Pairing:
      return "pairing";
    case AccountState::SignedIn:
      return "signed_in";
    case AccountState::NoGateway:
      return "no_gateway";
    case AccountState::SigningOut:
      return "signing_out";
  }
  // Falls back to the name of SignedOut, so an unknown number does not claim a signed-in account.
  return "signed_out";
}

std::string_view page_name(UpdateState state) {
  switch (state) {
    case UpdateState::None:
      return "none";
    case UpdateState::Downloading:
      return "downloading";
    case UpdateState::Ready:
      return "ready";
    case UpdateState::Scheduled:
      return "scheduled";
    case UpdateState::Ignored:
      return "ignored";
    case UpdateState::Failed:
      return "failed";
  }
  return "none";
}

std::string_view page_name(CrashState state) {
  switch (state) {
    case CrashState::None:
      return "none";
    case CrashState::Offer:
      return "offer";
    case CrashState::Sending:
      return "sending";
    case CrashState::Sent:
      return "sent";
    case CrashState::Failed:
      return "failed";
  }
  return "none";
}

std::string_view page_name(Prerequisite id) {
  switch (id) {
    case Prerequisite::WebView2:
      return "webview2";
    case Prerequisite::VcRuntime:
      return "vc_runtime";
  }
  // There is no neutral prerequisite to fall back to, so the name is empty; the codec skips empty
  // names for this reason.
  return "";
}

std::optional<Prerequisite> prerequisite_named(std::string_view name) {
  // This list is written by hand and the compiler does not check it against the enum: a value
  // added to the switch above but not here would have a name and still not be found. The
  // comparison is exact, so "WebView2" gives nullopt while "webview2" matches.
  for (const Prerequisite id : {Prerequisite::WebView2, Prerequisite::VcRuntime}) {
    if (page_name(id) == name) return id;
  }
  return std::nullopt;
}

}  // namespace launcher
