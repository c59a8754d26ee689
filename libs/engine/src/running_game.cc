#include "engine/running_game.h"

#include <utility>

#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"
#include "manifest/verify.h"
#include "platform/paths.h"
#include "platform/running_programs.h"

namespace engine {

namespace {

// The file of the channel's current build's executable.
std::optional<platform::PathInfo> current_executable(const EngineConfig& config,
                                                     std::string_view channel) {
  const std::filesystem::path root = channel_root(config.install_dir, channel);
  auto current = read_pointer(root, Pointer::Current);
  if (!current || !*current) return std::nullopt;
  auto saved = read_saved_manifest(root, **current);
  if (!saved || !*saved) return std::nullopt;
  auto proven = manifest::verify_manifest((*saved)->bytes, (*saved)->signature, config.trusted_keys,
                                          config.version);
  if (!proven) return std::nullopt;
  const std::filesystem::path exe = build_dir(root, **current) / proven->exe;
  auto info = platform::path_info(exe);
  if (!info || info->kind != platform::PathKind::File) return std::nullopt;
  return *info;
}

}  // namespace

bool game_running(const EngineConfig& config, std::string_view channel) {
  const std::optional<platform::PathInfo> exe = current_executable(config, channel);
  if (!exe) return false;
  // The file itself, not its name: a build placed by hard link shares its
  // executable with the build it came from, and a running game keeps
  // running from its file even once a later build replaced the name.
  // Processes of other users cannot be looked into; they are not the
  // player's game.
  const auto runs = platform::some_process_runs(*exe);
  return runs && *runs;
}

std::optional<platform::WatchedProcess> running_game_process(const EngineConfig& config,
                                                             std::string_view channel) {
  const std::optional<platform::PathInfo> exe = current_executable(config, channel);
  if (!exe) return std::nullopt;
  auto watched = platform::watch_process_running(*exe);
  if (!watched) return std::nullopt;
  return std::move(watched).value();
}

}  // namespace engine
