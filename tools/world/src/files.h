#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace world {

// The whole file, or "reading {path}: {reason}".
base::Result<std::string, std::string> read_file(const std::filesystem::path& path);

// Creates the parent folders, then the file with exactly these bytes, or
// "writing {path}: {reason}".
base::Result<void, std::string> write_file(const std::filesystem::path& path,
                                           std::string_view bytes);

}  // namespace world
