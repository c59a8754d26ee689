#include "engine/installed_build.h"

#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"
#include "platform/paths.h"
#include "semver/version.h"

namespace engine {

base::Result<std::optional<manifest::Manifest>, EngineError> visit_installed_build(
    const EngineConfig& config, std::string_view channel, const manifest::EachFile& each,
    const std::function<void()>& restart) {
  const std::filesystem::path root = channel_root(config.install_dir, channel);
  const std::optional<std::uint64_t> current = TRY(read_pointer(root, Pointer::Current));
  if (!current) return std::optional<manifest::Manifest>();
  const std::filesystem::path folder = build_dir(root, *current);
  bool all_present = true;
  std::optional<manifest::Manifest> proven = TRY(visit_saved_build(
      config, root, *current,
      [&](const manifest::FileView& file) {
        auto info = platform::path_info(folder / file.path);
        if (!info || info->kind != platform::PathKind::File || info->size != file.size) {
          all_present = false;
        }
        each(file);
      },
      [&] {
        all_present = true;
        restart();
      }));
  if (!proven || !all_present) return std::optional<manifest::Manifest>();
  return proven;
}

base::Result<std::optional<InstalledBuild>, EngineError> installed_build(const EngineConfig& config,
                                                                         std::string_view channel) {
  manifest::FileTable files;
  std::optional<manifest::Manifest> proven = TRY(visit_installed_build(
      config, channel,
      [&](const manifest::FileView& file) { files.add(file.path, file.size, file.digest); },
      [&] { files.clear(); }));
  if (!proven) return std::optional<InstalledBuild>();
  proven->files = std::move(files);
  const std::uint64_t build = proven->build;
  return std::optional<InstalledBuild>(InstalledBuild{
      std::move(*proven), build_dir(channel_root(config.install_dir, channel), build), build});
}

base::Result<void, EngineError> check_min_launcher(const EngineConfig& config,
                                                   const manifest::Manifest& manifest) {
  auto needed = semver::parse(manifest.min_launcher);
  if (!needed) {
    return base::fail(EngineError::manifest_refused(manifest::invalid("bad min_launcher")));
  }
  if (manifest.schema > 1 || *needed > config.version) {
    return base::fail(EngineError::launcher_too_old(manifest.min_launcher));
  }
  return {};
}

}  // namespace engine
