#include "engine/running_game.h"

#include <mutex>
#include <utility>
#include <vector>

#include "engine/current_executable.h"
#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"
#include "manifest/verify.h"
#include "platform/paths.h"
#include "platform/running_programs.h"

namespace engine {

namespace {

// Where a channel's current build was installed by a launcher that kept no
// record of its executable, its saved manifest is proven once per process
// and the executable it names kept here, for as long as that manifest file
// is the same file (a manifest saved again is written as a new file).
class ProvenExecutables {
 public:
  std::optional<std::filesystem::path> find(const std::filesystem::path& manifest,
                                            const platform::PathInfo& file) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if (e.manifest == manifest && same_file(e.file, file)) return e.exe;
    }
    return std::nullopt;
  }

  void keep(const std::filesystem::path& manifest, const platform::PathInfo& file,
            std::filesystem::path exe) {
    std::lock_guard lock(mutex_);
    for (Entry& e : entries_) {
      if (e.manifest == manifest) {
        e = Entry{manifest, file, std::move(exe)};
        return;
      }
    }
    // A few channels of one or two install folders.
    if (entries_.size() >= kEntries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{manifest, file, std::move(exe)});
  }

 private:
  static constexpr std::size_t kEntries = 16;
  struct Entry {
    std::filesystem::path manifest;
    platform::PathInfo file;
    std::filesystem::path exe;
  };
  static bool same_file(const platform::PathInfo& a, const platform::PathInfo& b) {
    return a.same_file_as(b) && a.size == b.size;
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

ProvenExecutables& proven_executables() {
  static ProvenExecutables kept;
  return kept;
}

// The old way, for an install without a record: the executable the proven
// saved manifest of `build` names.
std::optional<std::filesystem::path> proven_executable(const EngineConfig& config,
                                                       const std::filesystem::path& root,
                                                       std::uint64_t build) {
  const std::filesystem::path manifest = saved_manifest_path(root, build);
  auto file = platform::path_info(manifest);
  if (!file || file->kind != platform::PathKind::File) return std::nullopt;
  if (auto kept = proven_executables().find(manifest, *file)) return kept;
  auto saved = read_saved_manifest(root, build);
  if (!saved || !*saved) return std::nullopt;
  auto proven = manifest::verify_manifest((*saved)->bytes, (*saved)->signature, config.trusted_keys,
                                          config.version);
  if (!proven) return std::nullopt;
  std::filesystem::path exe = build_dir(root, build) / proven->exe;
  proven_executables().keep(manifest, *file, exe);
  return exe;
}

// The file of the channel's current build's executable. The record beside
// `current` is enough: it only says which process to look for, so nothing
// is proven, and a record of another build (written before a launcher that
// keeps none switched builds) is passed over.
std::optional<platform::PathInfo> current_executable(const EngineConfig& config,
                                                     std::string_view channel) {
  const std::filesystem::path root = channel_root(config.install_dir, channel);
  auto current = read_pointer(root, Pointer::Current);
  if (!current || !*current) return std::nullopt;
  std::optional<std::filesystem::path> exe;
  if (auto recorded = read_current_executable(root); recorded && recorded->build == **current) {
    exe = build_dir(root, **current) / recorded->exe;
  } else {
    exe = proven_executable(config, root, **current);
  }
  if (!exe) return std::nullopt;
  auto info = platform::path_info(*exe);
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

std::optional<platform::ProcessHandle> running_game_process(const EngineConfig& config,
                                                            std::string_view channel) {
  const std::optional<platform::PathInfo> exe = current_executable(config, channel);
  if (!exe) return std::nullopt;
  auto watched = platform::watch_process_running(*exe);
  if (!watched) return std::nullopt;
  return std::move(watched).value();
}

}  // namespace engine
