#include "engine/pointer_exchange.h"

#include "engine/layout.h"
#include "engine/state_files.h"
#include "platform/file.h"
#include "platform/text.h"

namespace engine {
namespace {

base::Result<void, EngineError> offer(StopAt* stop, const Stage& stage) {
  if (stop == nullptr) return {};
  if (auto go_on = stop->stop_at(stage); !go_on) {
    return base::fail(EngineError::io("stopped at " + stage.text(), go_on.error()));
  }
  return {};
}

// The build a pointer file names; nothing when it is missing, unreadable
// or names none.
std::optional<std::uint64_t> named_by(const std::filesystem::path& file) {
  auto text = platform::read_file(file);
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  return parse_build_number(platform::trim_white_space(*text));
}

}  // namespace

base::Result<void, EngineError> exchange_pointers(const std::filesystem::path& root,
                                                  std::optional<std::uint64_t> from,
                                                  std::uint64_t to, StopAt* stop) {
  const std::filesystem::path previous = root / "previous";
  if (!from) {
    // Nothing was current: `previous` is to go, and it names `to` until
    // `current` does.
    TRY_VOID(switch_current(root, to, stop));
    TRY_VOID(offer(stop, Stage{Stage::Kind::Switched}));
    return write_previous(root, std::nullopt);
  }
  // `previous` is renamed last, not first: written first, as a switch of
  // builds does it, an end before `current` moved would leave both naming
  // `from`, the request lost and `to` named by nothing. The new text waits
  // flushed beside it, for finish_exchange to move in should this end
  // between the two renames.
  TRY_VOID(write_temp_of(previous, pointer_text(*from)));
  TRY_VOID(switch_current(root, to, stop));
  TRY_VOID(offer(stop, Stage{Stage::Kind::Switched}));
  return rename_temp_of(previous);
}

base::Result<void, EngineError> finish_exchange(const std::filesystem::path& root) {
  auto current = read_pointer(root, Pointer::Current);
  auto previous = read_pointer(root, Pointer::Previous);
  if (!current || !previous || !*current || *previous != *current) return {};
  // Only an exchange leaves previous.tmp beside two equal pointers: every
  // other write of `previous` renames its temporary file before anything
  // else moves, so an apply that ends between its two pointers leaves them
  // equal with no previous.tmp (and its older build named by nothing, as
  // its order has it).
  const std::filesystem::path target = root / "previous";
  const std::optional<std::uint64_t> aside = named_by(temp_path_of(target));
  if (!aside || *aside == **current) return {};
  return rename_temp_of(target);
}

}  // namespace engine
