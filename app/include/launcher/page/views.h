#pragma once

// Every main view the launcher shows, each made in one place: its state,
// its worded text, its button and what the button does. The page shows the
// view as it is told, so a view chosen here is the view the player reads.

#include <cstdint>
#include <optional>
#include <string>

#include "launcher/page/payloads.h"

namespace engine {
class EngineError;
struct Progress;
}  // namespace engine

namespace launcher {

// The first view of every run, before anything is known.
View checking_view();
// The checking view of a state refresh: the same, with a stop, since the
// check may wait on a slow server.
View stoppable_checking_view();
// Stop was pressed: the job or check ends at its next look at the stop, or
// once its worker is ended, and its closing view follows. The bar stays
// where the job was.
View stopping_view(std::optional<double> progress);
// The view while nobody is signed in to a gateway.
View signed_out_view();

// The current build of the channel is installed and intact.
View ready_view(const std::string& version);
// A job the player stopped.
View cancelled_view();
// Nothing is installed yet; the download would be `download_bytes`.
View needs_install_view(std::uint64_t download_bytes);
// A newer build is offered.
View needs_update_view(std::uint64_t download_bytes);
// The channel went back to an older build, `version`.
View moved_back_view(const std::string& version, std::uint64_t download_bytes);
// The account has no place on the channel; the button asks for one.
View no_access_view();
// The account must confirm its e-mail address first.
View needs_email_view();
View starting_view();
View playing_view();
// A launcher update that the channel's build needs is ready to install.
View launcher_update_view(const std::string& version);
// The main view of one progress report of a job: the phase's text with the
// amounts, the rate and the time left; a bar only while downloading or
// verifying.
View progress_view_of(const engine::Progress& progress);
// A failure the player can act on: its worded text and what the button does.
View error_view(std::string text, ViewButton button, ViewAction action);

// The account strip's views: nobody signed in (with the notice of why, or
// none), a password sign-in under way, the gateway asked to end every
// session of the account `signed_in` names, a browser sign-in waiting on
// its code, and no gateway at all. The signed-in view names the player and
// comes with the gateway's answer (signed_in_account_view).
AccountView signed_out_account(std::string message = {});
AccountView signing_in_account();
AccountView signing_out_account(AccountView signed_in);
AccountView pairing_account(std::string user_code);
AccountView no_gateway_account();

// The crash notice's views: none, the offer to send the report, the report
// on its way, and its failure.
CrashView no_crash_view();
CrashView crash_offer_view();
CrashView crash_sending_view();
CrashView crash_failed_view();

// A job whose install worker could not be used (it would not start, or
// refused this launcher's version): only starting the launcher again, or
// installing it again, mends it. With an installed version the player can
// still play it.
View worker_unusable_view(const std::optional<std::string>& installed);
// A job whose install worker ended before it answered: what was done is
// kept, and the button (`button`, `action`) runs the job again.
View worker_lost_view(ViewButton button, ViewAction action);

// The player's wording of an engine error.
std::string engine_error_text(const engine::EngineError& error);

// The view after an engine error; with an installed version the player can
// still play it, without one only try again.
View problem_view(const engine::EngineError& error, const std::optional<std::string>& installed);

}  // namespace launcher
