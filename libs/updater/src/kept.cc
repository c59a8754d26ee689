#include "updater/kept.h"

#include "engine/download.h"
#include "manifest/launcher.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "semver/version.h"
#include "updater/address.h"
#include "updater/files.h"
#include "updater/verify.h"

namespace updater {
namespace {

constexpr const char* kFeedCopy = "latest.json";
constexpr const char* kSignatureCopy = "latest.json.sig";
// What the fetch takes as its cancel flag: nothing stops the launcher's own
// update midway (download_update).
constinit const engine::CancelFlag kNeverCancelled{false};

bool newer_than_this(const UpdaterConfig& config, const std::string& version_text) {
  auto version = semver::parse(version_text);
  return version && *version > config.version;
}

// Everything in updates but the installer, the feed copies and the choice.
void sweep(const std::filesystem::path& updates, const std::string& keep) {
  remove_leftover_copies(updates);
  auto names = platform::list_folder(updates);
  if (!names) return;
  for (const std::string& name : *names) {
    if (name == keep || name.starts_with(kFeedCopy) || name == "install-on-start") continue;
    const std::filesystem::path path = updates / name;
    auto kind = platform::path_kind_no_follow(path);
    if (!kind || *kind == platform::PathKind::Folder) continue;
    (void)platform::remove_entry(path);
  }
}

}  // namespace

base::Result<std::optional<KeptUpdate>, UpdaterError> resume_kept_update(
    const UpdaterConfig& config) {
  const std::filesystem::path updates = updates_folder(config.launcher_dir);
  // Nothing kept by us lies behind a link or in another user's folder; the
  // next download replaces whatever stands there.
  if (!updates_folder_is_ours(config.launcher_dir)) return std::optional<KeptUpdate>();
  auto feed = platform::read_file(updates / kFeedCopy);
  auto signature = platform::read_file(updates / kSignatureCopy);
  if (!feed || !signature || !platform::is_valid_utf8(*signature)) {
    return std::optional<KeptUpdate>();
  }
  const auto nothing_kept = [&] {
    clear_updates(config.launcher_dir);
    return std::optional<KeptUpdate>();
  };
  auto release = manifest::verify_launcher_release(*feed, *signature, config.trusted_keys);
  if (!release) return nothing_kept();
  if (release->channel != config.channel || !newer_than_this(config, release->version)) {
    return nothing_kept();
  }
  const std::filesystem::path installer = updates / installer_name(release->version);
  if (!names_a_file(installer)) return nothing_kept();
  if (auto verified = open_and_verify_installer(config.trusted_keys, installer, *release);
      !verified) {
    clear_updates(config.launcher_dir);
    return base::fail(std::move(verified).error());
  }
  return std::optional<KeptUpdate>(KeptUpdate{std::move(release).value(), installer});
}

base::Result<KeptUpdate, UpdaterError> download_update(const UpdaterConfig& config,
                                                       const FoundRelease& found,
                                                       const DownloadProgress& progress) {
  const std::filesystem::path updates = updates_folder(config.launcher_dir);
  TRY_VOID(make_updates_folder(config.launcher_dir));
  const manifest::LauncherRelease& release = found.release;
  const std::string name = installer_name(release.version);
  const std::filesystem::path installer = updates / name;

  const bool kept_already =
      names_a_file(installer) &&
      open_and_verify_installer(config.trusted_keys, installer, release).has_value();
  if (!kept_already) {
    (void)platform::remove_entry(installer);
    const std::filesystem::path part = updates / (name + ".part");
    const std::uint64_t total = release.installer.size;
    const engine::ProgressCallback told = [&](std::uint64_t done) {
      if (progress) progress(done, total);
    };
    if (auto fetched = engine::fetch(config.downloader, found.installer_url.href(), part, total,
                                     name, kNeverCancelled, told);
        !fetched) {
      // The part file stays for the next cycle, also after a size mismatch:
      // the server's copy may be put right, and what was fetched so far is
      // still good to resume from. Only a part file already longer than the
      // installer can never resume, so that one goes.
      if (auto held = platform::path_info_no_follow(part);
          held && held->kind == platform::PathKind::File && held->size > total) {
        (void)platform::remove_entry(part);
      }
      return base::fail(error_from_fetch(fetched.error()));
    }
    if (auto verified = open_and_verify_installer(config.trusted_keys, part, release); !verified) {
      (void)platform::remove_entry(part);
      return base::fail(std::move(verified).error());
    }
    if (auto placed = platform::rename_replacing(part, installer); !placed) {
      return base::fail(UpdaterError::io("placing " + installer.string(), placed.error()));
    }
  }

  TRY_VOID(write_file_atomically(updates / kFeedCopy, found.feed_bytes));
  TRY_VOID(write_file_atomically(updates / kSignatureCopy, found.signature));
  // Looked at again after the download's minutes: the sweep deletes, so it
  // runs only in a folder of ours.
  if (updates_folder_is_ours(config.launcher_dir)) sweep(updates, name);
  return KeptUpdate{release, installer};
}

}  // namespace updater
