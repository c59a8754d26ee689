#pragma once

// Handing a web address to the user's browser.

#include <string_view>

#include "base/result.h"
#include "platform/os_error.h"
#include "platform/process.h"

namespace platform {

// Starts "xdg-open" (found in PATH) with `address` as its only argument,
// exactly as passed, in the launcher's environment and current folder, and
// lets it go without waiting. Whether the address may be opened is the
// caller's decision. Context of a failure: "starting xdg-open".
base::Result<void, OsError> open_in_browser(ProcessStarter& starter, std::string_view address);

}  // namespace platform
