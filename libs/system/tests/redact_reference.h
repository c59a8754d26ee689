#pragma once

// The redaction as it was first written, eight passes over copies of the
// text, kept as the yardstick that the one-pass redaction must equal byte
// for byte wherever the two were meant to agree.

#include <string>
#include <string_view>

#include "platform/environment.h"

namespace qn::system::reference {

std::string redact(std::string_view input, const platform::Environment& env);

}  // namespace qn::system::reference
