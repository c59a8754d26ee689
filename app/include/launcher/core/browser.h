#pragma once

// Opening an address in the player's browser on the launcher's behalf.

#include <string_view>

namespace launcher {

struct CoreRoom;

// Whether the launcher may hand `address` to the browser: it reads as an
// address, is https or plain http to this machine, carries no user name or
// password, and holds no Unicode white space or double quote (which a
// browser's command line could split or unquote).
bool may_open_in_browser(std::string_view address);

// Opens it when allowed, else logs "a browser address was refused"; a
// browser that does not start is logged. The caller is never told.
void open_in_browser(const CoreRoom& core, std::string_view address);

}  // namespace launcher
