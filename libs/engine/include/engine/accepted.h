#pragma once

// The anti-rollback marker of a channel: the issue time of the newest
// manifest that ever passed a check, kept in the data folder so that no
// later check accepts an older manifest, whatever the download server or a
// network in between serves. The marker only ever moves forward.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "engine/error.h"
#include "manifest/time.h"
#include "platform/file_lock.h"

namespace engine {

// data_dir / state / channel.
std::filesystem::path state_dir(const std::filesystem::path& data_dir, std::string_view channel);

// Creates the state folder (Io "creating {}") and takes the exclusive lock
// of its `lock` file, waiting for another launcher to let go (Io "opening {}",
// "locking {}").
base::Result<platform::FileLock, EngineError> lock_state(const std::filesystem::path& state);

struct AcceptedMarker {
  manifest::Instant time;
  std::string text;  // the file's text, trimmed
};

// The marker; nothing when the file is missing or does not hold a time text.
// Io "reading accepted" when it cannot be read (or is not UTF-8).
base::Result<std::optional<AcceptedMarker>, EngineError> read_accepted(
    const std::filesystem::path& state);

// Raises the marker to `issued_at` under the state lock; an equal or later
// marker is left as it is. ManifestRefused when `issued_at` is not a time
// text.
base::Result<void, EngineError> record_accepted(const std::filesystem::path& state,
                                                std::string_view issued_at);

}  // namespace engine
