#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace engine {

// Deletes the saved manifest pairs in `manifests` whose build folder is gone
// and that neither pointer names: a clean-up cut short between removing a
// build folder and its manifest would otherwise leave the pair for ever.
// Only names the engine writes itself (<build>.json, <build>.json.sig) are
// touched; every failure is left for the next clean-up.
void remove_orphan_manifests(const std::filesystem::path& root,
                             std::optional<std::uint64_t> current,
                             std::optional<std::uint64_t> previous);

}  // namespace engine
