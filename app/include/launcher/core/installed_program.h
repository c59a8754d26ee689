#pragma once

// The program a start at sign-in names. Run from an install (the program in
// the install's bin folder, beside the install's desktop entry), that is the
// installed program: its path stays the launcher's name even after an
// update replaced the running file. Run from anywhere else (a build folder),
// it is the running program's own path, as it always was.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/os_error.h"

namespace launcher {

// The installed program, when `running` (the text /proc/self/exe reads,
// a trailing " (deleted)" included) is the program of an install whose
// desktop entry is in place and whose program file is there now.
std::optional<std::filesystem::path> installed_program(std::string_view running);

// The path to name in the start-at-sign-in entry; fails as the running
// program's path does when there is no install.
base::Result<std::filesystem::path, platform::OsError> program_for_start_at_sign_in();

}  // namespace launcher
