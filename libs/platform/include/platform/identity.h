#pragma once

// Names of this computer and its user, and the user's home folders, where
// the launcher shows or redacts them (the pairing label, crash-report
// redaction).

#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace platform {

// COMPUTERNAME when set (so a test or a user can choose it), else the host
// name (gethostname). Nothing when neither can be had.
std::optional<std::string> computer_name(const Environment& env);

// USERNAME when set, else USER, else LOGNAME, else the name the password
// database gives this process's user. Nothing when none can be had.
std::optional<std::string> user_name(const Environment& env);

// The user's home folders: HOME when it is an absolute path, then the home
// folder of this process's user in the password database, each without
// trailing slashes. The root folder, relative paths and a second copy of the
// same folder are left out, so the list may be empty. Both count because a
// program may have been given another HOME than the account's, and a log
// may hold paths under either.
std::vector<std::string> home_folders(const Environment& env);

}  // namespace platform
