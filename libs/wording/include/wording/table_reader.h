#pragma once

// Reading a wording file into a table. Separate from the lookups so that a
// malformed file can be tried without ending the process.

#include <string>
#include <string_view>

#include "base/result.h"
#include "wording/table.h"

namespace wording {

inline constexpr std::string_view kMalformedTable = "wording/en.json is a flat object of strings";

// A JSON object whose values are all strings; a repeated key keeps its last
// text. Anything else fails with kMalformedTable.
base::Result<WordingTable, std::string> read_table(std::string_view json_text);

}  // namespace wording
