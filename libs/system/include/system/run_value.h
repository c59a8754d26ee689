#pragma once

// Start at sign-in on Windows: one value under the current user's Run key,
// which Windows reads at every sign-in. The value is the only record of the
// choice.

#include <string>
#include <string_view>

#include "base/result.h"
#include "system/registry.h"

namespace qn::system {

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValueName = "Quennith";
// The argument that tells the launcher it was started at sign-in.
inline constexpr std::string_view kAtSignInArgument = "--at-sign-in";

// The value's data: the program path in double quotes, a blank and the
// sign-in argument.
std::string expected_run_data(std::string_view program);

// True when the Run value exists and equals the expected data, ASCII
// letters compared without case (Windows paths ignore it); no trimming.
bool run_value_matches(const Registry& registry, std::string_view program);

// With `on`, writes the Run value (creating the key); without, deletes it
// (an absent value or key is success).
base::Result<void, RegistryError> write_run_value(Registry& registry, std::string_view program,
                                                  bool on);

}  // namespace qn::system
