#pragma once

// The install folder: one channel root per channel, holding
//   builds/<build>/...          the installed builds, by build number
//   staging/<sha256>.part       partial downloads, kept between runs
//   manifests/<build>.json      the signed manifest bytes as fetched
//   manifests/<build>.json.sig  and their signature text
//   current, previous           the pointers: "<build>\n"
//   current-exe                 the current build's executable, for the look
//                               for a running game: "<build>\n<exe>\n"
//   lock                        the install lock (always empty)

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/error.h"

namespace engine {

// install_dir / channel.
std::filesystem::path channel_root(const std::filesystem::path& install_dir,
                                   std::string_view channel);
std::filesystem::path builds_dir(const std::filesystem::path& root);
std::filesystem::path staging_dir(const std::filesystem::path& root);
std::filesystem::path manifests_dir(const std::filesystem::path& root);
// root / builds / <build in decimal>.
std::filesystem::path build_dir(const std::filesystem::path& root, std::uint64_t build);
// manifests / <build>.json and manifests / <build>.json.sig.
std::filesystem::path saved_manifest_path(const std::filesystem::path& root, std::uint64_t build);
std::filesystem::path saved_signature_path(const std::filesystem::path& root, std::uint64_t build);

// The build numbers present in `builds`, ascending; entries whose names are
// not decimal numbers are skipped, the entries' types are not looked at. No
// `builds` folder: the empty list. Error: Io "listing builds".
base::Result<std::vector<std::uint64_t>, EngineError> list_builds(
    const std::filesystem::path& root);

// The pointer rule: digits with one optional leading "+", fitting in 64
// bits; nothing else (no blanks: callers trim first).
std::optional<std::uint64_t> parse_build_number(std::string_view text);

}  // namespace engine
