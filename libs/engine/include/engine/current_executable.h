#pragma once

// The executable of the channel's current build, kept beside `current` in
// the file `current-exe` ("<build>\n<exe path>\n") whenever a build is
// switched to, so that the look for a game started outside the launcher
// reads two small files instead of proving a saved manifest. The record
// names only which process to look for: it is read back without a
// signature, and a record that does not name the current build is not
// used.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/error.h"

namespace engine {

// root / "current-exe".
std::filesystem::path current_executable_record(const std::filesystem::path& root);

// Writes the record for `build` with `exe`, the path its manifest names,
// atomically (errors as write_atomic's).
base::Result<void, EngineError> write_current_executable(const std::filesystem::path& root,
                                                         std::uint64_t build, std::string_view exe);

// write_current_executable where a failure changes nothing: the build is
// switched already, and a look for the running game that finds no record of
// it proves the saved manifest instead.
void note_current_executable(const std::filesystem::path& root, std::uint64_t build,
                             std::string_view exe);

struct RecordedExecutable {
  std::uint64_t build = 0;
  std::string exe;  // relative to the build's folder, by the manifest's path rules
};

// What the record says; nothing when it is missing, unreadable, or does not
// hold a build number and a path the manifest's rules allow.
std::optional<RecordedExecutable> read_current_executable(const std::filesystem::path& root);

}  // namespace engine
