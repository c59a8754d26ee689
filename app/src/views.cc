/*
 * Turns an engine error into what the page shows: a worded sentence, or a whole view with its
 * state, button and action. problem_view settles the offline and launcher-too-old cases itself and
 * takes the sentence for the rest from engine_error_text.
 */
#include "launcher/views.h"

#include "wording/wording.h"

namespace launcher {

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new kind. Io leaves the switch and gets the folder message, as would a value outside the enum.
std::string engine_error_text(const engine::EngineError& error) {
  using Kind = engine::ErrorKind;
  switch (error.kind()) {
    case Kind::NoAnswer:
    case Kind::NotFound:
    case Kind::Status:
      return wording::text("state_offline");
    case Kind::ManifestRefused: {
      const auto kind = error.manifest_error().kind();
      // A bad signature and an untrusted key both read as a refusal; other manifest faults read as
      // malformed.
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
    case Kind::Io:
      break;
  }
  return wording::text("err_folder");
}

// What is installed decides the button, not the error: with a version the player can still press
// Play even in the Error state, without one the button is Retry and runs a check.
View problem_view(const engine::EngineError& error, const std::optional<std::string>& installed) {
  using Kind = engine::ErrorKind;
  View view;
  // These are the kinds engine_error_text words as "state_offline". The two lists must change
  // together, or an error would get the offline text in an Error view.
  const bool offline = error.kind() == Kind::NoAnswer || error.kind() == Kind::NotFound ||
                       error.kind() == Kind::Status;
  if (offline) {
    view.state = ViewState::Offline;
    // Names the installed version, so the player sees what can be played while offline.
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
