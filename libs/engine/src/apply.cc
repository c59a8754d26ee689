#include "engine/apply.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

#include "engine/current_executable.h"
#include "engine/download_file.h"
#include "engine/in_order.h"
#include "engine/install_lock.h"
#include "engine/installed_build.h"
#include "engine/layout.h"
#include "engine/local_disk.h"
#include "engine/place.h"
#include "engine/plan.h"
#include "engine/state_files.h"
#include "engine/verify_files.h"
#include "lent_places.h"
#include "manifest/canonical.h"
#include "orphan_manifests.h"
#include "overlapped_downloads.h"
#include "platform/heap.h"
#include "platform/paths.h"

namespace engine {

namespace {

base::Result<void, EngineError> check_cancel(const JobContext& job) {
  if (job.cancel.load()) return base::fail(EngineError::cancelled());
  return {};
}

base::Result<void, EngineError> create_folder(const std::filesystem::path& path) {
  if (auto made = platform::create_folders(path); !made) {
    return base::fail(io_error("creating", path, std::move(made).error()));
  }
  return {};
}

// The game is started from the build folder, so its executable must carry
// the execute bits that a file made from a download does not have.
base::Result<void, EngineError> make_executable(const std::filesystem::path& path) {
  const auto info = TRY_MAP(platform::path_info_no_follow(path), io_error_in("reading", path));
  if (info.kind != platform::PathKind::File) {
    const int code = info.kind == platform::PathKind::Missing ? ENOENT : EINVAL;
    return base::fail(io_error("reading", path, platform::OsError::from_code(code)));
  }
  const std::uint32_t wanted = info.mode | S_IXUSR | S_IXGRP | S_IXOTH;
  if (wanted != info.mode) {
    TRY_MAP(platform::set_permissions(path, wanted), io_error_in("writing", path));
  }
  return {};
}

}  // namespace

base::Result<void, EngineError> stop_point(JobContext& job, const Stage& stage) {
  if (job.stop_at == nullptr) return {};
  if (auto answer = job.stop_at->stop_at(stage); !answer) {
    return base::fail(EngineError::io("stopped at " + stage.text(), std::move(answer).error()));
  }
  return {};
}

base::Result<void, EngineError> save_manifest(const std::filesystem::path& root,
                                              std::uint64_t build, std::string_view bytes,
                                              std::string_view signature) {
  if (auto made = platform::create_folders(manifests_dir(root)); !made) {
    return base::fail(EngineError::io("creating manifests", std::move(made).error()));
  }
  TRY_VOID(write_atomic(saved_signature_path(root, build), signature));
  TRY_VOID(write_atomic(saved_manifest_path(root, build), bytes));
  return {};
}

base::Result<void, EngineError> save_manifest(const std::filesystem::path& root,
                                              const manifest::Manifest& manifest,
                                              std::string_view signature) {
  if (auto made = platform::create_folders(manifests_dir(root)); !made) {
    return base::fail(EngineError::io("creating manifests", std::move(made).error()));
  }
  TRY_VOID(write_atomic(saved_signature_path(root, manifest.build), signature));
  return write_atomic_pieces(saved_manifest_path(root, manifest.build), [&](const auto& write) {
    manifest::write_canonical_json(manifest, write);
  });
}

base::Result<void, EngineError> clean_up(const std::filesystem::path& root) {
  const std::optional<std::uint64_t> current = TRY(read_pointer(root, Pointer::Current));
  const std::optional<std::uint64_t> previous = TRY(read_pointer(root, Pointer::Previous));
  const std::vector<std::uint64_t> builds = TRY(list_builds(root));
  for (std::uint64_t build : builds) {
    if (build == current || build == previous) continue;
    const std::filesystem::path folder = build_dir(root, build);
    // A link standing for a build folder is removed as a link, never entered.
    (void)platform::remove_entry(folder);
    auto left = platform::path_info_no_follow(folder);
    if (left && left->kind == platform::PathKind::Missing) {
      (void)platform::remove_entry(saved_manifest_path(root, build));
      (void)platform::remove_entry(saved_signature_path(root, build));
    }
  }
  remove_orphan_manifests(root, current, previous);
  const std::filesystem::path staging = staging_dir(root);
  auto kind = platform::path_kind_no_follow(staging);
  if (!kind || *kind != platform::PathKind::Folder) {
    if (kind && *kind != platform::PathKind::Missing) (void)platform::remove_entry(staging);
    return {};
  }
  auto names = platform::list_folder(staging);
  if (!names) return {};
  for (const std::string& name : *names) (void)remove_path(staging / name);
  return {};
}

namespace {

// `bytes` null: the signed bytes are the manifest's canonical form.
// `looked`: what the update check saw the current build lend, or null.
base::Result<std::uint64_t, EngineError> apply_steps(
    const EngineConfig& config, std::string_view channel, const manifest::Manifest& manifest,
    const std::string_view* bytes, std::string_view signature, const url::Url& manifest_address,
    JobContext& job, const CurrentLends* looked) {
  VolumeOps& volume = job.volume != nullptr ? *job.volume : system_volume();
  platform::Clock& clock = job.clock != nullptr ? *job.clock : platform::system_clock();
  const manifest::FileTable& files = manifest.files;

  // Checks and preparation.
  TRY_VOID(check_min_launcher(config, manifest));
  TRY_VOID(check_local_disk(config.install_dir));
  const std::filesystem::path root = channel_root(config.install_dir, channel);
  // A link planted at the channel's own folder would carry every folder
  // below, the lock and the clean-up into its target.
  TRY_VOID(make_real_folder(root));
  TRY_VOID(create_folder(builds_dir(root)));
  TRY_VOID(create_folder(manifests_dir(root)));
  TRY_VOID(create_folder(staging_dir(root)));
  const InstallLock lock = TRY(lock_install(root));
  // Under the lock: a link planted for one of the channel's folders is
  // replaced by a real folder, so nothing below is written elsewhere.
  TRY_VOID(make_real_folder(builds_dir(root)));
  TRY_VOID(make_real_folder(manifests_dir(root)));
  TRY_VOID(make_real_folder(staging_dir(root)));

  ProgressSink sink = job.progress ? job.progress : [](const Progress&) {};
  ProgressTracker tracker = make_tracker(sink, ProgressPhase::Preparing, files.size(), clock);
  const std::optional<std::uint64_t> old_current = TRY(read_pointer(root, Pointer::Current));
  const std::filesystem::path folder = build_dir(root, manifest.build);
  // What the other builds lend, for every content of the manifest: asked
  // here, before anything in the build folder is touched, as reuse_sources
  // would be.
  const std::vector<std::uint32_t> first = first_of_contents(files);
  const LentPlaces lent = TRY(LentPlaces::find(
      config, root, manifest.build, files, first, [](std::size_t) { return true; }, true, nullptr,
      looked));
  TRY_VOID(check_cancel(job));
  TRY_VOID(make_real_folder(folder));
  TRY_VOID(stop_point(job, Stage{Stage::Kind::BuildDirMade}));
  // A folder that holds no file after the clearing (a new build's) has no
  // place to look at or to clear before a file is put there.
  const bool empty = TRY(remove_unnamed(folder, files)) == 0;
  const std::vector<FileAction::Kind> plan = plan_kinds(
      files, folder, first, [&](std::size_t i) { return lent.lends(i); },
      empty ? Places::AllAbsent : Places::Look);
  MadeFolder made;
  const auto place_file = [&](const std::filesystem::path& source,
                              const std::filesystem::path& destination) {
    return empty ? place_new(source, destination, volume, made)
                 : place_copy(source, destination, volume);
  };
  // The downloads of the repair pass hash through this one block.
  HashBuffer hash_buffer;

  // Space check.
  std::uint64_t need = bytes_to_download(root, files, plan);
  const std::uint64_t linked = link_bytes(files, plan);
  if (linked > 0 && !links_work(root, volume)) need += linked;
  if (need > 0) {
    auto free = volume.free_bytes(root);
    if (!free) return base::fail(EngineError::io("reading free space", std::move(free).error()));
    if (need + kSpaceMargin > *free) {
      return base::fail(EngineError::disk_space(need + kSpaceMargin, *free));
    }
  }

  // A place the check saw lend and that is gone or changed since leaves
  // its file to the verification, which finds it missing and fetches it,
  // as a plan that looked now would have had it fetched.
  const auto place_lent = [&](std::size_t i) -> base::Result<void, EngineError> {
    const std::filesystem::path source = lent.place_of(root, files, i);
    auto done = place_file(source, folder / files.path(i));
    if (!done && lent.seen_by_check(i) && !is_plain_file_of_size(source, files.size_of(i))) {
      return {};
    }
    return done;
  };

  // Placing from other builds, on several threads; the error that ends it
  // is the one of the first file in order. The stages of the placed files
  // are offered on this thread as its own files end, and once all have: a
  // stop begins no more files, and those under way when it came stay, as
  // downloads under way do.
  std::uint64_t placed = 0;
  std::atomic<std::uint64_t> placed_so_far{0};
  std::optional<EngineError> stopped;
  std::atomic<bool> stopping{false};
  const EachIndex place_one = [&](std::size_t i) -> base::Result<void, EngineError> {
    if (stopping.load()) return {};
    TRY_VOID(check_cancel(job));
    if (plan[i] != FileAction::Kind::Reuse) return {};
    TRY_VOID(place_lent(i));
    placed_so_far.fetch_add(1);
    return {};
  };
  const auto ended = [&](std::size_t files_ended) {
    tick(tracker, files_ended);
    while (!stopped && placed < placed_so_far.load()) {
      if (auto go_on = stop_point(job, Stage::file_placed(++placed)); !go_on) {
        stopped = std::move(go_on).error();
        stopping.store(true);
      }
    }
  };
  auto placing = each_in_order(files.size(), place_one, ended);
  if (stopped) return base::fail(std::move(*stopped));
  TRY_VOID(placing);

  // Downloading.
  std::vector<std::size_t> downloads;
  std::uint64_t download_total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (plan[i] != FileAction::Kind::Download) continue;
    downloads.push_back(i);
    download_total += files.size_of(i);
  }
  set_phase(tracker, ProgressPhase::Downloading, download_total);
  // A downloaded file was hashed as it was moved in, so its content is
  // proven already; hashing it again would read every new byte twice.
  std::vector<bool> proven(files.size(), false);
  const DownloadWork work{config, root, manifest_address, manifest, folder};
  TRY_VOID(download_overlapping(work, downloads, job, tracker, placed, proven));

  // Copies of contents that repeat within the build.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (plan[i] != FileAction::Kind::SameAs) continue;
    TRY_VOID(check_cancel(job));
    TRY_VOID(place_file(folder / files.path(first[i]), folder / files.path(i)));
  }
  TRY_VOID(stop_point(job, Stage{Stage::Kind::BeforeVerify}));

  // Verifying, on the hashing threads; what decides is what one pass in
  // manifest order would find.
  set_phase(tracker, ProgressPhase::Verifying, manifest.total_size);
  std::uint64_t hashed = 0;
  const auto count_hashed = [&](std::uint64_t n) { add_and_tick(hashed, tracker, n); };
  const std::vector<std::size_t> failed = TRY(verify_files(
      files.size(),
      [&](std::size_t i) {
        return FileCheck{folder / files.path(i), files.size_of(i), files.digest(i), proven[i]};
      },
      job.cancel, count_hashed, OnMismatch::Collect));
  if (!failed.empty()) {
    const auto no_progress = [](std::uint64_t) {};
    for (std::size_t i : failed) {
      const std::filesystem::path place = folder / files.path(i);
      TRY_VOID(remove_path(place));
      (void)platform::remove_entry(part_path(root, files[i].sha256()));
      TRY_VOID(download_file(config, root, manifest_address, manifest, i, place, job.cancel,
                             no_progress, hash_buffer));
    }
    const std::vector<std::size_t> still = TRY(verify_files(
        failed.size(),
        [&](std::size_t k) {
          const std::size_t i = failed[k];
          return FileCheck{folder / files.path(i), files.size_of(i), files.digest(i)};
        },
        job.cancel, no_progress, OnMismatch::Stop));
    if (!still.empty()) {
      return base::fail(EngineError::hash_mismatch(std::string(files.path(failed[still[0]]))));
    }
    std::vector<bool> is_failed(files.size(), false);
    for (std::size_t i : failed) is_failed[i] = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (plan[i] == FileAction::Kind::SameAs && is_failed[first[i]]) {
        TRY_VOID(place_copy(folder / files.path(first[i]), folder / files.path(i), volume));
      }
    }
  }
  if (const std::optional<manifest::FileView> exe = manifest::exe_entry(manifest)) {
    TRY_VOID(make_executable(folder / exe->path));
  }
  TRY_VOID(stop_point(job, Stage{Stage::Kind::Verified}));

  // Switching.
  set_phase(tracker, ProgressPhase::Switching, 1);
  TRY_VOID(bytes != nullptr ? save_manifest(root, manifest.build, *bytes, signature)
                            : save_manifest(root, manifest, signature));
  TRY_VOID(stop_point(job, Stage{Stage::Kind::ManifestSaved}));
  if (old_current != manifest.build) {
    if (old_current) TRY_VOID(write_previous(root, old_current));
    TRY_VOID(switch_current(root, manifest.build, job.stop_at));
  }
  // Also for the same build (a repair, a build issued again): an install
  // made by a launcher that kept no record gets one here.
  note_current_executable(root, manifest.build, manifest.exe);
  TRY_VOID(stop_point(job, Stage{Stage::Kind::Switched}));
  TRY_VOID(clean_up(root));
  set_phase(tracker, ProgressPhase::Finished, 1);
  return manifest.build;
}

// The plan, the lent places and the buffers of every download and hashing
// thread are gone once the apply returns, and the launcher stands idle
// after it: what they held goes back to the system.
void hand_back_heap(const EngineConfig& config) {
  config.downloader.agent.drop_spare_buffers();
  platform::hand_back_free_heap();
}

}  // namespace

base::Result<std::uint64_t, EngineError> apply_build(
    const EngineConfig& config, std::string_view channel, const manifest::Manifest& manifest,
    std::string_view bytes, std::string_view signature, const url::Url& manifest_address,
    JobContext& job) {
  auto applied =
      apply_steps(config, channel, manifest, &bytes, signature, manifest_address, job, nullptr);
  hand_back_heap(config);
  return applied;
}

base::Result<std::uint64_t, EngineError> apply_build(
    const EngineConfig& config, std::string_view channel, const manifest::Manifest& manifest,
    std::string_view signature, const url::Url& manifest_address, JobContext& job) {
  auto applied =
      apply_steps(config, channel, manifest, nullptr, signature, manifest_address, job, nullptr);
  hand_back_heap(config);
  return applied;
}

base::Result<std::uint64_t, EngineError> apply_build(const EngineConfig& config,
                                                     std::string_view channel,
                                                     const CheckedManifest& checked,
                                                     JobContext& job) {
  auto applied = apply_steps(config, channel, checked.manifest, nullptr, checked.signature,
                             checked.manifest_url, job, &checked.lent_by_current);
  hand_back_heap(config);
  return applied;
}

}  // namespace engine
