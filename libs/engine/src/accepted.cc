#include "engine/accepted.h"

#include "engine/place.h"
#include "engine/state_files.h"
#include "platform/file.h"
#include "platform/text.h"

namespace engine {

std::filesystem::path state_dir(const std::filesystem::path& data_dir, std::string_view channel) {
  return data_dir / "state" / std::string(channel);
}

base::Result<platform::FileLock, EngineError> lock_state(const std::filesystem::path& state) {
  // Both the folder of all channels and the channel's own are the
  // launcher's: a link planted at either would put the marker and its lock
  // in the link's target.
  if (!state.parent_path().empty()) TRY_VOID(make_real_folder(state.parent_path()));
  TRY_VOID(make_real_folder(state));
  const std::filesystem::path lock_path = state / "lock";
  auto lock = platform::lock_file(lock_path, platform::LockWait::Wait);
  if (!lock) {
    // The platform names the step in its context: opening or locking.
    const bool opening = lock.error().context.rfind("opening", 0) == 0;
    return base::fail(
        io_error(opening ? "opening" : "locking", lock_path, std::move(lock).error()));
  }
  return std::move(lock).value();
}

base::Result<std::optional<AcceptedMarker>, EngineError> read_accepted(
    const std::filesystem::path& state) {
  auto content = platform::read_file(state / "accepted");
  if (!content) {
    if (content.error().is_not_found()) return std::optional<AcceptedMarker>();
    return base::fail(EngineError::io("reading accepted", std::move(content).error()));
  }
  if (!platform::is_valid_utf8(*content)) {
    return base::fail(EngineError::io("reading accepted", platform::OsError::invalid_utf8()));
  }
  const std::string_view text = platform::trim_white_space(*content);
  auto time = manifest::parse_time(text);
  if (!time) return std::optional<AcceptedMarker>();
  return std::optional<AcceptedMarker>(AcceptedMarker{*time, std::string(text)});
}

base::Result<void, EngineError> record_accepted(const std::filesystem::path& state,
                                                std::string_view issued_at) {
  auto time = manifest::parse_time(issued_at);
  if (!time) return base::fail(EngineError::manifest_refused(std::move(time).error()));
  // Held to the end: the marker is reread under the lock, so two launchers
  // recording at once can only ever raise it.
  platform::FileLock lock = TRY(lock_state(state));
  const std::optional<AcceptedMarker> stored = TRY(read_accepted(state));
  if (stored && !(stored->time < *time)) return {};
  TRY_VOID(write_atomic(state / "accepted", std::string(issued_at) + "\n"));
  return {};
}

}  // namespace engine
