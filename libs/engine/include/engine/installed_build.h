#pragma once

// The channel's current build, when it is complete, and whether this
// launcher is new enough for a manifest: asked before every launch, every
// apply and every update check.

#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "engine/saved_manifest.h"
#include "manifest/records.h"

namespace engine {

// The build `current` names, with its saved manifest proven and every file
// present at its size (following links; the launch checks refuse links
// separately). Nothing when any of that fails; Io only when a state file
// cannot be read.
base::Result<std::optional<InstalledBuild>, EngineError> installed_build(const EngineConfig& config,
                                                                         std::string_view channel);

// The same decision without holding the file list: the manifest comes back
// without its files, which go to `each` in order as visit_saved_build hands
// them on (`restart` as there).
base::Result<std::optional<manifest::Manifest>, EngineError> visit_installed_build(
    const EngineConfig& config, std::string_view channel, const manifest::EachFile& each,
    const std::function<void()>& restart);

// The build `current` names with its saved manifest proven, complete or
// not, its manifest without its files.
struct CurrentBuild {
  manifest::Manifest manifest;
  bool complete = false;  // every file present at its size, following links
};

// Each file of the current build with what one look at its place found:
// `plain` when the place itself is a plain file of the file's size, what a
// build must hold to lend a content (is_plain_file_of_size).
using EachPlacedFile = std::function<void(const manifest::FileView& file, bool plain)>;

// What visit_installed_build learns, with one look per file serving both
// questions, and the build also when it is not complete; nothing when no
// build is current or its saved manifest is not proven.
base::Result<std::optional<CurrentBuild>, EngineError> visit_current_build(
    const EngineConfig& config, std::string_view channel, const EachPlacedFile& each,
    const std::function<void()>& restart);

// ManifestRefused (Invalid "bad min_launcher") when min_launcher is not a
// version; LauncherTooOld when the schema is above 1 or min_launcher ranks
// above this launcher.
base::Result<void, EngineError> check_min_launcher(const EngineConfig& config,
                                                   const manifest::Manifest& manifest);

}  // namespace engine
