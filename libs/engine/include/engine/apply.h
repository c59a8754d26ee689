#pragma once

// Making one build of a channel complete, verified and current: reuse what
// other installed builds hold, download the rest into staging with resume,
// verify every file, save the signed manifest, move the pointers and clear
// out what is no longer needed. Used for the first install, the update and
// the repair of a channel.
//
// Outside the folder of the current build, an apply that ends early at any
// point leaves `current` naming a complete build. An apply into the current
// build's own folder (a repair, or the same build number issued again)
// changes that build in place.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "engine/check.h"
#include "engine/config.h"
#include "engine/error.h"
#include "engine/progress.h"
#include "engine/stage.h"
#include "engine/volume_ops.h"
#include "manifest/records.h"
#include "platform/clock.h"
#include "url/url.h"

namespace engine {

// Free space kept beyond what the apply will write.
inline constexpr std::uint64_t kSpaceMargin = 67108864;

// What a job hands the apply; borrowed for the whole apply.
struct JobContext {
  // Once set, the apply ends with Cancelled at its next check.
  const CancelFlag& cancel;
  ProgressSink progress;
  // Asked at each stage; none: go on at every one, as the launcher's jobs do.
  StopAt* stop_at = nullptr;
  // The volume's hard links and free space; the real volume when null.
  VolumeOps* volume = nullptr;
  // Paces the progress reports; the system clock when null.
  platform::Clock* clock = nullptr;
};

// Asks the stop hook, if there is one; its error becomes Io "stopped at
// <stage>".
base::Result<void, EngineError> stop_point(JobContext& job, const Stage& stage);

// manifests/<build>.json.sig, then manifests/<build>.json, each atomically.
// Io "creating manifests" or those of the atomic write.
base::Result<void, EngineError> save_manifest(const std::filesystem::path& root,
                                              std::uint64_t build, std::string_view bytes,
                                              std::string_view signature);

// The same for a proven manifest, whose signed bytes are exactly its
// canonical form: written from the record in pieces, never held whole.
base::Result<void, EngineError> save_manifest(const std::filesystem::path& root,
                                              const manifest::Manifest& manifest,
                                              std::string_view signature);

// Removes every build that neither pointer names (with its saved manifest,
// once its folder is gone), the saved manifests of builds whose folders are
// gone and that neither pointer names, and empties staging. Only pointer and listing
// errors end it; removals that fail are left for the next time.
base::Result<void, EngineError> clean_up(const std::filesystem::path& root);

// Installs `manifest` (already verified by the caller) into the channel and
// makes it current; the build number on success. `bytes` and `signature` are
// saved unchanged; blob addresses resolve against `manifest_address`.
base::Result<std::uint64_t, EngineError> apply_build(
    const EngineConfig& config, std::string_view channel, const manifest::Manifest& manifest,
    std::string_view bytes, std::string_view signature, const url::Url& manifest_address,
    JobContext& job);

// The same for a manifest proven by verify_manifest whose signed bytes were
// not kept: a proven manifest's bytes are exactly its canonical form, so
// the saved copy is written from the record, byte for byte the same.
base::Result<std::uint64_t, EngineError> apply_build(
    const EngineConfig& config, std::string_view channel, const manifest::Manifest& manifest,
    std::string_view signature, const url::Url& manifest_address, JobContext& job);

// The install of what an update check kept, as the install job runs it: the
// same as the apply above of its manifest, except that what the check saw
// the current build lend is taken as seen, not looked at again. A place
// that changed since is found by the verification and fetched again; one
// that is gone leaves its file to be fetched so.
base::Result<std::uint64_t, EngineError> apply_build(const EngineConfig& config,
                                                     std::string_view channel,
                                                     const CheckedManifest& checked,
                                                     JobContext& job);

}  // namespace engine
