#pragma once

// Downloading one file of a build: from the manifest's blob base, into a part
// file in staging named by its content, proven by its SHA-256 and only then
// moved into the build folder.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "engine/hash.h"
#include "engine/progress.h"
#include "manifest/records.h"
#include "url/url.h"

namespace engine {

// Without a rule (no gateway) every address passes; with one, the rule
// decides. A refused address gives ForeignAddress with its scheme, "://" and
// host.
base::Result<void, EngineError> check_download_address(
    const std::shared_ptr<const DownloadAddressRule>& rule, const url::Url& address);

// The address of file `index`: its SHA-256 resolved against the manifest's
// blob_base, itself resolved against the manifest's own address. NoAnswer
// "bad blob_base: {}" / "bad blob URL: {}".
base::Result<url::Url, EngineError> blob_url(const url::Url& manifest_url,
                                             const manifest::Manifest& manifest, std::size_t index);

// Fetches file `index` into its part file, hashes it and moves it to
// `destination`. A finished download that does not match is deleted and
// fetched once more from zero; a second mismatch is HashMismatch with the
// manifest path.
base::Result<void, EngineError> download_file(
    const EngineConfig& config, const std::filesystem::path& root, const url::Url& manifest_url,
    const manifest::Manifest& manifest, std::size_t index, const std::filesystem::path& destination,
    const CancelFlag& cancel, const ProgressCallback& progress);

// The same, hashing the finished part through the caller's buffer.
base::Result<void, EngineError> download_file(
    const EngineConfig& config, const std::filesystem::path& root, const url::Url& manifest_url,
    const manifest::Manifest& manifest, std::size_t index, const std::filesystem::path& destination,
    const CancelFlag& cancel, const ProgressCallback& progress, HashBuffer& buffer);

}  // namespace engine
