#pragma once

#include <string>
#include <string_view>

namespace qn::system {

// Text from the system made fit for the crash-report record: every control
// character (U+0000 to U+001F, U+007F to U+009F) dropped, at most the first
// 120 of the remaining code points kept, white space trimmed from both
// ends. Bytes that are not UTF-8 count as U+FFFD.
std::string strip_controls(std::string_view text);

}  // namespace qn::system
