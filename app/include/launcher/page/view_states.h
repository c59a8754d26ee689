#pragma once

// The fixed states, buttons and actions of the records the page is shown.
// The page reads each one by its name; `page_name` is the only place that
// spells those names, and the core compares the values, so a misspelt state
// is a compile error rather than a view the page does not know.

#include <optional>
#include <string_view>

namespace launcher {

// What the main view shows the launcher doing.
enum class ViewState {
  Checking,
  SignedOut,
  NoAccess,
  NeedsEmail,
  NeedsInstall,
  Ready,
  NeedsUpdate,
  Offline,
  LauncherOld,
  LauncherUpdate,
  Error,
  Cancelled,
  Preparing,
  Downloading,
  Verifying,
  Switching,
  Starting,
  Playing,
  Stopping,
};

// The big button's label: the page shows the wording text its name keys.
enum class ViewButton {
  Wait,
  SignIn,
  Apply,
  Retry,
  Install,
  Play,
  Update,
  Repair,
  UpdateLauncher,
  Playing,
};

// What `primary` does for the view shown. The page handles SignIn itself and
// never sends `primary` then; None disables the button.
enum class ViewAction {
  None,
  SignIn,
  Check,
  Apply,
  Play,
  Repair,
  ApplyPlace,
  UpdateLauncher,
};

// The account strip and the sign-in panels.
enum class AccountState {
  SignedOut,
  SigningIn,
  Pairing,
  SignedIn,
  NoGateway,
  SigningOut,
};

// The launcher-update notice.
enum class UpdateState {
  None,
  Downloading,
  Ready,
  Scheduled,
  Ignored,
  Failed,
};

// The crash notice.
enum class CrashState {
  None,
  Offer,
  Sending,
  Sent,
  Failed,
};

// The runtimes the computer list names, in the order it lists them.
enum class Prerequisite {
  WebView2,
  VcRuntime,
};

std::string_view page_name(ViewState state);
std::string_view page_name(ViewButton button);
std::string_view page_name(ViewAction action);
std::string_view page_name(AccountState state);
std::string_view page_name(UpdateState state);
std::string_view page_name(CrashState state);
std::string_view page_name(Prerequisite id);

// The runtime the page names `name`; none for a name that is not one.
std::optional<Prerequisite> prerequisite_named(std::string_view name);

}  // namespace launcher
