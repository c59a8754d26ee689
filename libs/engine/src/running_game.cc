#include "engine/running_game.h"

#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"
#include "manifest/verify.h"
#include "platform/paths.h"
#include "platform/running_programs.h"

namespace engine {

bool game_running(const EngineConfig& config, std::string_view channel) {
  const std::filesystem::path root = channel_root(config.install_dir, channel);
  auto current = read_pointer(root, Pointer::Current);
  if (!current || !*current) return false;
  auto saved = read_saved_manifest(root, **current);
  if (!saved || !*saved) return false;
  auto proven = manifest::verify_manifest((*saved)->bytes, (*saved)->signature, config.trusted_keys,
                                          config.version);
  if (!proven) return false;
  const std::filesystem::path exe = build_dir(root, **current) / proven->exe;
  const auto info = platform::path_info(exe);
  if (!info || info->kind != platform::PathKind::File) return false;
  // The file itself, not its name: a build placed by hard link shares its
  // executable with the build it came from, and a running game keeps
  // running from its file even once a later build replaced the name.
  // Processes of other users cannot be looked into; they are not the
  // player's game.
  const auto runs = platform::some_process_runs(*info);
  return runs && *runs;
}

}  // namespace engine
