#pragma once

// Sign-in through the browser: the launcher asks the gateway for a code,
// opens the pairing page and waits until the player confirms it there.

#include <cstdint>
#include <optional>
#include <string>

#include "launcher/account/account.h"
#include "launcher/core/app_link.h"
#include "launcher/jobs/job_kind.h"
#include "platform/clock.h"

namespace launcher {

// A new sign-in through the browser: the account shows "signing_in" and a
// thread of the current session pairs; an earlier one ends at its next
// look. Nothing without a gateway.
void start_browser_sign_in(const AppHandle& app, const SignInRooms& rooms);

// Sign-in through the browser for one value of `pairing_generation`: ends
// without a word as soon as the counter moves on, or the session it was
// asked under ends (session work).
void pairing_thread(const AppHandle& app, const SignInRooms& rooms, const SessionWork& asked,
                    std::uint64_t generation, platform::Clock& clock = platform::system_clock());

// The device label the pairing page shows: the computer's name kept to
// A-Z, a-z, 0-9, "-" and "_", at most 32 of them.
std::string pairing_label(const std::optional<std::string>& computer_name);

}  // namespace launcher
