#pragma once

// Keys compare paths in a build folder the way the game's file system does:
// without regard to case. A key is the path below the build folder with every
// component lower-cased and the components joined by "/".

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// The part of `path` below `base` (all of `path` when it is not below it),
// each component lower-cased by full Unicode lower-casing (bytes that are not
// UTF-8 read as U+FFFD), joined with "/". The root reads as "/", "." and ".."
// as themselves.
std::string path_key(const std::filesystem::path& base, const std::filesystem::path& path);

// The key of a manifest path ("/" between components already).
std::string manifest_key(std::string_view manifest_path);

}  // namespace engine
