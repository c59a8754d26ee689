#pragma once

// The end of the process for faults the launcher cannot go on after.

#include <string_view>

namespace platform {

// Writes "quennith-launcher: fatal: <message>" and a line feed to standard
// error and aborts the process.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace platform
