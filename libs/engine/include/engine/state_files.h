#pragma once

// The engine's state files (the pointers, saved manifests, the accepted
// marker): each written beside its target and renamed over it, so a reader
// sees the old content or the new, never a half-written file, whenever the
// writer stops.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/error.h"
#include "engine/stage.h"

namespace engine {

// The steps of an atomic write, for tests that stop the writer at each.
enum class AtomicWriteStep {
  TempCreated,  // the temporary file exists, empty
  HalfWritten,  // half of the bytes are in it
  Written,      // all of them
  Flushed,      // and on the disk
  Renamed,      // the target has the new content
};
using AtomicWriteObserver = std::function<void(AtomicWriteStep)>;

// The temporary file of a target: its last extension replaced by "tmp"
// (current.tmp, 7.tmp for 7.json, 7.json.tmp for 7.json.sig).
std::filesystem::path temp_path_of(const std::filesystem::path& target);

// Writes `bytes` to the temporary file (created anew, never through a link),
// flushes it and renames it over `target`. Errors, each naming the
// temporary file: Io "writing {}", "flushing {}", "renaming {} into place".
// After any failure the target keeps its old content.
base::Result<void, EngineError> write_atomic(const std::filesystem::path& target,
                                             std::string_view bytes,
                                             const AtomicWriteObserver& observe = {});

// The two halves of write_atomic, for a writer that orders its rename
// after other writes: `bytes` in the temporary file of `target`, flushed
// and closed, `target` unchanged ("writing {}", "flushing {}")...
base::Result<void, EngineError> write_temp_of(const std::filesystem::path& target,
                                              std::string_view bytes);
// ...and that temporary file renamed over `target` ("renaming {} into
// place").
base::Result<void, EngineError> rename_temp_of(const std::filesystem::path& target);

// The content of a file in pieces: each is handed to `write`, in order.
using WritePieces = std::function<void(const std::function<void(std::string_view)>& write)>;

// write_atomic of a content made piece by piece, never held whole; the
// first failed write ends it with Io "writing {}" once the pieces are made.
base::Result<void, EngineError> write_atomic_pieces(const std::filesystem::path& target,
                                                    const WritePieces& pieces);

enum class Pointer { Current, Previous };
// "current" or "previous".
std::string_view pointer_name(Pointer pointer);

// The build the pointer names; nothing when the file is missing or does not
// hold a number (after trimming white space). Error: Io "reading current" /
// "reading previous" (also for text that is not UTF-8).
base::Result<std::optional<std::uint64_t>, EngineError> read_pointer(
    const std::filesystem::path& root, Pointer pointer);

// "<build>\n", the text of a pointer naming `build`.
std::string pointer_text(std::uint64_t build);

// With a build: "<build>\n" to `previous` atomically. Without: `previous` is
// removed (missing is fine; else Io "removing previous").
base::Result<void, EngineError> write_previous(const std::filesystem::path& root,
                                               std::optional<std::uint64_t> build);

// Writes "<build>\n" to current.tmp and flushes it, offers PointerWritten
// to `stop` when there is one, then renames it over `current` (Io
// "switching current"). A stop there gives Io "stopped at PointerWritten"
// and leaves current.tmp beside the unchanged `current`.
base::Result<void, EngineError> switch_current(const std::filesystem::path& root,
                                               std::uint64_t build, StopAt* stop = nullptr);

}  // namespace engine
