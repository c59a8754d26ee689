#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "engine/error.h"
#include "engine/hash.h"
#include "engine/progress.h"
#include "manifest/file_table.h"

namespace engine {

// Whether the plain file at `path` has `size` bytes and the SHA-256
// `sha256` (lower-case hex). Missing, a folder, a link or another size:
// false without hashing. Errors: Io "reading {}" for what cannot be
// examined, and those of hash_file (Io, Cancelled).
base::Result<bool, EngineError> verify_file(const std::filesystem::path& path, std::uint64_t size,
                                            std::string_view sha256, const CancelFlag& cancel,
                                            const ProgressCallback& progress);

// The same, hashing through the caller's buffer.
base::Result<bool, EngineError> verify_file(const std::filesystem::path& path, std::uint64_t size,
                                            std::string_view sha256, const CancelFlag& cancel,
                                            const ProgressCallback& progress, HashBuffer& buffer);

// The same for a digest as a manifest's table holds it.
base::Result<bool, EngineError> verify_file(const std::filesystem::path& path, std::uint64_t size,
                                            const manifest::FileDigest& digest,
                                            const CancelFlag& cancel,
                                            const ProgressCallback& progress, HashBuffer& buffer);

}  // namespace engine
