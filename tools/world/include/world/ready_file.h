#pragma once

// The ready file: shell assignments, one a line, that a script sources and a
// test reads, written only once everything listens.
//
//   QN_GATEWAY=http://127.0.0.1:41234
//   QN_DL_BASE=http://127.0.0.1:41235/
//   QN_WORLD_ROOT='/tmp/world dir'

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace world {

using Assignments = std::vector<std::pair<std::string, std::string>>;

// NAME=value with the value as it is when it holds only characters a shell
// leaves alone, else between single quotes.
std::string shell_assignment(const std::string& name, const std::string& value);
std::string ready_text(const Assignments& assignments);

// Reads what ready_text writes; anything else is an error naming the line.
base::Result<std::map<std::string, std::string>, std::string> read_ready_text(
    std::string_view text);

// Through a temporary file beside it, so a reader never sees half of it.
base::Result<void, std::string> write_ready_file(const std::filesystem::path& path,
                                                 std::string_view text);

}  // namespace world
