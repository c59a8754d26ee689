#pragma once

// The signed manifests of the installed builds, kept beside them, and the
// builds they prove.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "manifest/records.h"
#include "manifest/streamed.h"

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

// What load_build proves, without holding the saved manifest or its file
// list: each file goes to `each`, in order, and the manifest comes back
// without its files. The manifest is read in blocks and proven as it is
// read; when that proof cannot decide, `restart` is called and load_build
// decides, its files going to `each` anew. So `each` collects what counts
// only once the result is a manifest.
base::Result<std::optional<manifest::Manifest>, EngineError> visit_saved_build(
    const EngineConfig& config, const std::filesystem::path& root, std::uint64_t build,
    const manifest::EachFile& each, const std::function<void()>& restart);

}  // namespace engine
