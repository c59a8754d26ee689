/*
 * Finds a channel's current build and tells whether its files are in place, handing each file to
 * the caller while the saved manifest is still being read. The number comes from the current
 * pointer, visit_saved_build proves the manifest, and look_at compares each place with the
 * manifest's size. Files are handed out before the proof is finished, so a caller must drop what
 * it gathered when restart is called or when no build comes back. Kinds and sizes are compared
 * here, not digests.
 */
#include "engine/installed_build.h"

#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"
#include "platform/paths.h"
#include "semver/version.h"

namespace engine {

namespace {

struct PlaceLook {
  bool present = false;  // a file of the size, following a link
  bool plain = false;    // the place itself a file of the size
};

// One look at the place itself; only a link is looked through as well.
PlaceLook look_at(const std::filesystem::path& place, std::uint64_t size) {
  auto own = platform::path_info_no_follow(place);
  // A place that can't be read counts as absent instead of failing the visit, so the build merely
  // comes out incomplete.
  if (!own) return {};
  if (own->kind == platform::PathKind::File) {
    const bool sized = own->size == size;
    return {sized, sized};
  }
  if (own->kind != platform::PathKind::Link) return {};
  // A link to a file of the right size is present but not plain: it keeps the build complete,
  // while the caller still learns that the place is a link.
  auto target = platform::path_info(place);
  return {target && target->kind == platform::PathKind::File && target->size == size, false};
}

}  // namespace

base::Result<std::optional<CurrentBuild>, EngineError> visit_current_build(
    const EngineConfig& config, std::string_view channel, const EachPlacedFile& each,
    const std::function<void()>& restart) {
  const std::filesystem::path root = channel_root(config.install_dir, channel);
  const std::optional<std::uint64_t> current = TRY(read_pointer(root, Pointer::Current));
  // No pointer and an unproven manifest both give an empty answer. Missing files don't: the build
  // then comes back with its flag false.
  if (!current) return std::optional<CurrentBuild>();
  const std::filesystem::path folder = build_dir(root, *current);
  bool all_present = true;
  std::optional<manifest::Manifest> proven = TRY(visit_saved_build(
      config, root, *current,
      [&](const manifest::FileView& file) {
        const PlaceLook look = look_at(folder / file.path, file.size);
        all_present = all_present && look.present;
        each(file, look.plain);
      },
      [&] {
        // The flag starts over with the caller's list, or a file missed in the abandoned pass
        // would still mark the build incomplete.
        all_present = true;
        restart();
      }));
  if (!proven) return std::optional<CurrentBuild>();
  return std::optional<CurrentBuild>(CurrentBuild{std::move(*proven), all_present});
}

base::Result<std::optional<manifest::Manifest>, EngineError> visit_installed_build(
    const EngineConfig& config, std::string_view channel, const manifest::EachFile& each,
    const std::function<void()>& restart) {
  std::optional<CurrentBuild> current = TRY(visit_current_build(
      config, channel, [&](const manifest::FileView& file, bool) { each(file); }, restart));
  if (!current || !current->complete) return std::optional<manifest::Manifest>();
  return std::optional<manifest::Manifest>(std::move(current->manifest));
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
  // Copied out before the move: the braces below are evaluated left to right, so the manifest is
  // already moved from when the folder is worked out.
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
  // An equal version is enough: a launcher at 1.5.0 passes a manifest that needs 1.5.0, and one at
  // 1.4.9 does not.
  if (manifest.schema > 1 || *needed > config.version) {
    return base::fail(EngineError::launcher_too_old(manifest.min_launcher));
  }
  return {};
}

}  // namespace engine
