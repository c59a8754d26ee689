/*
 * Reads and writes the small state files of a channel, above all the `current` and `previous`
 * pointers. A write goes to a temporary file that is flushed and closed, then renamed over the
 * target, so a reader finds the old content or the new, not a part of it. write_atomic does both
 * steps in one call; write_temp_of and rename_temp_of split them so that another step can come
 * between.
 */
#include "engine/state_files.h"

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "engine/layout.h"
#include "platform/atomic_write.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace engine {
namespace {

// Several callers pass an empty observer, which must not be called.
void notify(const AtomicWriteObserver& observe, AtomicWriteStep step) {
  if (observe) observe(step);
}

// Writes and flushes the temporary file, leaving it closed. Whatever stands
// at its place (an old file, a planted link, FIFO or hard link) is removed
// and the file made anew, so nothing is ever written through it and a
// planted entry cannot block the next write. `write` puts the content in.
base::Result<void, EngineError> write_temp_by(
    const std::filesystem::path& temp, const AtomicWriteObserver& observe,
    const std::function<base::Result<void, platform::OsError>(platform::File&)>& write) {
  auto file = TRY_MAP(platform::create_own_file(temp), io_error_in("writing", temp));
  notify(observe, AtomicWriteStep::TempCreated);
  if (auto written = write(file); !written) {
    return base::fail(io_error("writing", temp, written.error()));
  }
  notify(observe, AtomicWriteStep::Written);

  // The flush must come before the rename made by the callers; otherwise a power loss could leave
  // the new name on content that never reached the disk.
  if (auto synced = file.sync(); !synced) {
    return base::fail(io_error("flushing", temp, synced.error()));
  }
  // Closing can report a write error too, so it is checked before Flushed is told.
  if (auto closed = file.close(); !closed) {
    return base::fail(io_error("flushing", temp, closed.error()));
  }
  notify(observe, AtomicWriteStep::Flushed);
  return {};
}

base::Result<void, EngineError> write_temp(const std::filesystem::path& temp,
                                           std::string_view bytes,
                                           const AtomicWriteObserver& observe) {
  return write_temp_by(temp, observe,
                       [&](platform::File& file) -> base::Result<void, platform::OsError> {
                         // Written in two halves so that an observer can act on a partly written
                         // file: the 3 bytes of "41\n" go out as 1 and then 2. Empty content makes
                         // two empty writes.
                         const std::size_t half = bytes.size() / 2;
                         TRY_VOID(file.write_all(bytes.substr(0, half)));
                         notify(observe, AtomicWriteStep::HalfWritten);
                         return file.write_all(bytes.substr(half));
                       });
}

base::Result<void, EngineError> rename_temp(const std::filesystem::path& temp,
                                            const std::filesystem::path& target,
                                            const AtomicWriteObserver& observe) {
  if (auto renamed = platform::rename_into_place(temp, target); !renamed) {
    return base::fail(
        EngineError::io("renaming " + temp.string() + " into place", renamed.error()));
  }
  notify(observe, AtomicWriteStep::Renamed);
  return {};
}

}  // namespace

// The newline is taken off again by the trim in read_pointer.
std::string pointer_text(std::uint64_t build) {
  return std::to_string(build) + "\n";
}

std::filesystem::path temp_path_of(const std::filesystem::path& target) {
  return platform::temp_path_replacing_extension(target);
}

base::Result<void, EngineError> write_atomic(const std::filesystem::path& target,
                                             std::string_view bytes,
                                             const AtomicWriteObserver& observe) {
  const std::filesystem::path temp = temp_path_of(target);
  TRY_VOID(write_temp(temp, bytes, observe));
  return rename_temp(temp, target, observe);
}

// Leaves the target untouched and the new content waiting beside it. Until rename_temp_of is
// called for the same target, no other write of that target may run, because it would use the same
// temporary path.
base::Result<void, EngineError> write_temp_of(const std::filesystem::path& target,
                                              std::string_view bytes) {
  return write_temp(temp_path_of(target), bytes, {});
}

base::Result<void, EngineError> rename_temp_of(const std::filesystem::path& target) {
  return rename_temp(temp_path_of(target), target, {});
}

base::Result<void, EngineError> write_atomic_pieces(const std::filesystem::path& target,
                                                    const WritePieces& pieces) {
  const std::filesystem::path temp = temp_path_of(target);
  TRY_VOID(
      write_temp_by(temp, {}, [&](platform::File& file) -> base::Result<void, platform::OsError> {
        // Starts out as success, so no pieces at all make an empty file.
        base::Result<void, platform::OsError> written;
        pieces([&](std::string_view piece) {
          // After the first failure later pieces are still received but not written, and that
          // first error is the one returned.
          if (written) written = file.write_all(piece);
        });
        return written;
      }));
  return rename_temp(temp, target, {});
}

// These are also the file names under the channel's root, so changing one loses the pointers of
// existing installs.
std::string_view pointer_name(Pointer pointer) {
  return pointer == Pointer::Current ? "current" : "previous";
}

base::Result<std::optional<std::uint64_t>, EngineError> read_pointer(
    const std::filesystem::path& root, Pointer pointer) {
  const std::string context = "reading " + std::string(pointer_name(pointer));
  auto text = platform::read_file(root / std::string(pointer_name(pointer)));
  if (!text) {
    // A pointer that was never written is an ordinary state and gives an empty value; any other
    // failed read is an error, so callers do not take it for "nothing installed".
    if (text.error().is_not_found()) return std::optional<std::uint64_t>();
    return base::fail(EngineError::io(context, text.error()));
  }
  if (!platform::is_valid_utf8(*text)) {
    return base::fail(EngineError::io(context, platform::OsError::invalid_utf8()));
  }
  return parse_build_number(platform::trim_white_space(*text));
}

base::Result<void, EngineError> write_previous(const std::filesystem::path& root,
                                               std::optional<std::uint64_t> build) {
  const std::filesystem::path path = root / "previous";
  if (build) return write_atomic(path, pointer_text(*build));
  // A `previous` that is already gone is what was asked for, so removing it twice succeeds.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::fail(EngineError::io("removing previous", platform::OsError::last()));
  }
  return {};
}

// The rename is the moment of the switch: before it `current` names the old build, after it the
// new one. On an error the old pointer still stands.
base::Result<void, EngineError> switch_current(const std::filesystem::path& root,
                                               std::uint64_t build, StopAt* stop) {
  const std::filesystem::path target = root / "current";
  const std::filesystem::path temp = temp_path_of(target);
  TRY_VOID(write_temp(temp, pointer_text(build), {}));
  const Stage stage{Stage::Kind::PointerWritten};
  // The new pointer is complete and flushed here but not yet in force. A stop leaves the temporary
  // file behind, and the next write of `current` replaces it.
  if (stop != nullptr) {
    if (auto go_on = stop->stop_at(stage); !go_on) {
      return base::fail(EngineError::io("stopped at " + stage.text(), go_on.error()));
    }
  }
  if (auto renamed = platform::rename_into_place(temp, target); !renamed) {
    return base::fail(EngineError::io("switching current", renamed.error()));
  }
  return {};
}

}  // namespace engine
