#pragma once

// Names of this computer and its user, where the launcher shows or redacts
// them (the pairing label, crash-report redaction).

#include <optional>
#include <string>

#include "platform/environment.h"

namespace platform {

// COMPUTERNAME when set (so a test or a user can choose it), else the host
// name (gethostname). Nothing when neither can be had.
std::optional<std::string> computer_name(const Environment& env);

// USERNAME when set, else USER, else LOGNAME, else the name the password
// database gives this process's user. Nothing when none can be had.
std::optional<std::string> user_name(const Environment& env);

}  // namespace platform
