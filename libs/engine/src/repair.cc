/*
 * Repairs the current build from its own saved manifest: `current` gives the build, verify_fetched
 * proves the saved bytes and signature again, and those same bytes go to apply_build. A missing
 * `current`, or one missing file of the saved pair, is reported as not installed, while a failed
 * read keeps its own error.
 */
#include "engine/repair.h"

#include "engine/check.h"
#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"

namespace engine {

base::Result<std::uint64_t, EngineError> repair_current(const EngineConfig& config,
                                                        std::string_view channel, JobContext& job) {
  const std::filesystem::path root = channel_root(config.install_dir, channel);
  const std::optional<std::uint64_t> current = TRY(read_pointer(root, Pointer::Current));
  if (!current) return base::fail(EngineError::not_installed());
  const std::optional<SavedManifest> saved = TRY(read_saved_manifest(root, *current));
  if (!saved) return base::fail(EngineError::not_installed());
  const manifest::Manifest proven = TRY(verify_fetched(config, saved->bytes, saved->signature));
  const url::Url address = TRY(manifest_url(config, channel));
  return apply_build(config, channel, proven, saved->bytes, saved->signature, address, job);
}

}  // namespace engine
