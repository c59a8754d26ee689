#include "engine/installed_build.h"

#include "engine/layout.h"
#include "engine/state_files.h"
#include "platform/paths.h"
#include "semver/version.h"

namespace engine {

base::Result<std::optional<InstalledBuild>, EngineError> installed_build(const EngineConfig& config,
                                                                         std::string_view channel) {
  const std::filesystem::path root = channel_root(config.install_dir, channel);
  const std::optional<std::uint64_t> current = TRY(read_pointer(root, Pointer::Current));
  if (!current) return std::optional<InstalledBuild>();
  std::optional<InstalledBuild> build = TRY(load_build(config, root, *current));
  if (!build) return std::optional<InstalledBuild>();
  for (const manifest::FileEntry& file : build->manifest.files) {
    auto info = platform::path_info(build->build_dir / file.path);
    if (!info || info->kind != platform::PathKind::kFile || info->size != file.size) {
      return std::optional<InstalledBuild>();
    }
  }
  return build;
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
