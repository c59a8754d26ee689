#pragma once

// A rollback exchanges the two pointers: `current` goes to the previous
// build and `previous` to the build that was current. Each pointer is a
// file of its own, replaced by a rename, so no order of the two renames
// passes from the one state to the other without a moment where both name
// one build; a process killed there leaves the other build named by
// nothing, Roll back finds no earlier build, and the next apply's clean-up
// removes it. So the new `previous` is written beside its target first
// (previous.tmp, flushed), `current` moves next, and previous.tmp is renamed
// into place last; whoever takes the install lock after a rollback that
// ended between the two renames finishes it from previous.tmp.
//
// At every moment `current` names the build it named before or the build
// rolled back to, both whole, so the readers that take no lock (the play
// job, the update check) never need the rest.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "engine/error.h"
#include "engine/stage.h"

namespace engine {

// Makes `to` current and `from` (the build that was current, when there was
// one) previous. `stop`, when there is one, is offered PointerWritten (inside switch_current)
// and then Switched, once `current` names `to`. An end at either stage, as
// at any other moment, leaves the old pointers, or `current` naming `to`
// with the rest done by finish_exchange. Errors: those of the atomic write
// and switch_current, Io "stopped at {}", Io "removing previous".
base::Result<void, EngineError> exchange_pointers(const std::filesystem::path& root,
                                                  std::optional<std::uint64_t> from,
                                                  std::uint64_t to, StopAt* stop);

// With the channel's install lock held: when both pointers name one build
// and previous.tmp names another, an exchange ended between its renames,
// and previous.tmp is renamed over `previous`. Anything else is left as it
// is: pointers that cannot be read are for their next reader to report.
// Error: Io "renaming {} into place".
base::Result<void, EngineError> finish_exchange(const std::filesystem::path& root);

}  // namespace engine
