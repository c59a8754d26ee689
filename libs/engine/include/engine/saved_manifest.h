#pragma once

// The signed manifests of the installed builds, kept beside them, and the
// builds they prove.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "manifest/records.h"

namespace engine {

struct SavedManifest {
  std::string bytes;      // the signed JSON as fetched
  std::string signature;  // the minisign signature text as fetched
};

// A build present in the install whose saved manifest was proven.
struct InstalledBuild {
  manifest::Manifest manifest;
  std::filesystem::path build_dir;
  std::uint64_t build = 0;
};

// Both files of the build's saved manifest; nothing when either is missing.
// Error: Io "reading manifest of build {}" (a signature that is not UTF-8
// too).
base::Result<std::optional<SavedManifest>, EngineError> read_saved_manifest(
    const std::filesystem::path& root, std::uint64_t build);

// The build with its saved manifest proven by the configuration's keys and
// version; nothing when it is missing, refused or names another build.
base::Result<std::optional<InstalledBuild>, EngineError> load_build(
    const EngineConfig& config, const std::filesystem::path& root, std::uint64_t build);

}  // namespace engine
