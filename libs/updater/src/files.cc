/*
 * Names and looks after what the updater keeps on disk: an accepted marker for each channel in the
 * launcher folder and, in updates below it, the installer, the feed copies and the
 * install-on-start choice. Folders are made through make_own_folder, and the choice is read or
 * cleared only after updates_folder_is_ours agrees. Both ways take the launcher folder before
 * updates, because a link at the upper name would lead the lower path elsewhere.
 */
#include "updater/files.h"

#include <unistd.h>

#include "platform/atomic_write.h"
#include "platform/paths.h"

namespace updater {
namespace {

constexpr const char* kInstallOnStart = "install-on-start";

}  // namespace

std::filesystem::path updates_folder(const std::filesystem::path& launcher_dir) {
  return launcher_dir / "updates";
}

// resume_kept_update finds the installer again by rebuilding this name from the feed's version, so
// a changed pattern would orphan installers already kept. Version 1.4.0 gives a name ending in
// -1.4.0.exe.
std::string installer_name(std::string_view version) {
  return "QuennithSetup-" + std::string(version) + ".exe";
}

// One marker for each channel, so a time accepted on one does not make another channel's feed
// stale.
std::filesystem::path accepted_marker(const std::filesystem::path& launcher_dir,
                                      std::string_view channel) {
  return launcher_dir / ("accepted-" + std::string(channel));
}

namespace {

base::Result<void, UpdaterError> make_own(const std::filesystem::path& folder) {
  if (auto made = platform::make_own_folder(folder); !made) {
    // Copied out first, since the error is moved in the next call and UpdaterError::io empties its
    // context.
    std::string context = made.error().context;
    return base::fail(UpdaterError::io(std::move(context), std::move(made).error()));
  }
  return {};
}

bool is_own_folder(const std::filesystem::path& folder) {
  auto info = platform::path_info_no_follow(folder);
  // A link is not followed and so is no Folder here, even if it leads to one; a path that cannot
  // be looked at is not ours either.
  return info && info->kind == platform::PathKind::Folder && info->owner == ::geteuid();
}

}  // namespace

base::Result<void, UpdaterError> make_launcher_folder(const std::filesystem::path& launcher_dir) {
  return make_own(launcher_dir);
}

base::Result<void, UpdaterError> make_updates_folder(const std::filesystem::path& launcher_dir) {
  TRY_VOID(make_own(launcher_dir));
  return make_own(updates_folder(launcher_dir));
}

bool updates_folder_is_ours(const std::filesystem::path& launcher_dir) {
  return is_own_folder(launcher_dir) && is_own_folder(updates_folder(launcher_dir));
}

base::Result<void, UpdaterError> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes) {
  const std::filesystem::path parent = target.parent_path();
  // A bare file name has no parent, and then there is nothing to create.
  if (!parent.empty()) {
    if (auto made = platform::create_folders(parent); !made) {
      return base::fail(UpdaterError::io("creating " + parent.string(), made.error()));
    }
  }
  const std::filesystem::path temp = platform::temp_path_replacing_extension(target);
  // The bytes go to a temporary file and reach target only by the rename, so a failed write leaves
  // the old content of target in place.
  if (auto written = platform::write_temp_file(temp, bytes); !written) {
    return base::fail(UpdaterError::io("writing " + temp.string(), written.error()));
  }
  if (auto placed = platform::rename_into_place(temp, target); !placed) {
    return base::fail(UpdaterError::io("placing " + target.string(), placed.error()));
  }
  return {};
}

// Gives no result: failures are dropped, and callers cannot assume that updates is gone
// afterwards.
void clear_updates(const std::filesystem::path& launcher_dir) {
  // Through a link at the launcher folder, "updates" would be a folder of
  // whoever the link points at.
  if (!make_launcher_folder(launcher_dir)) return;
  (void)platform::remove_entry(updates_folder(launcher_dir));
}

void remove_leftover_copies(const std::filesystem::path& updates) {
  auto names = platform::list_folder(updates);
  if (!names) return;
  for (const std::string& name : *names) {
    // Only folders with this prefix are removed. A file or link of such a name stays, and a link
    // is not followed into its target.
    if (!name.starts_with(".start-")) continue;
    const std::filesystem::path path = updates / name;
    if (auto kind = platform::path_kind_no_follow(path);
        kind && *kind == platform::PathKind::Folder) {
      (void)platform::remove_tree(path);
    }
  }
}

base::Result<void, UpdaterError> set_install_on_start(const std::filesystem::path& launcher_dir,
                                                      bool on) {
  const std::filesystem::path folder = updates_folder(launcher_dir);
  const std::filesystem::path file = folder / kInstallOnStart;
  if (on) {
    if (auto made = make_updates_folder(launcher_dir); !made) {
      // make_updates_folder fails only with Io errors, so os_error() is there to take; its context
      // is replaced by a plainer one.
      return base::fail(UpdaterError::io("creating the updates folder", made.error().os_error()));
    }
    // The file's presence is the choice; nothing reads its content.
    return write_file_atomically(file, "");
  }
  // A choice is only ever stored in a folder of ours: elsewhere there is
  // nothing of ours to clear.
  if (!updates_folder_is_ours(launcher_dir)) return {};
  if (auto removed = platform::remove_entry(file); !removed) {
    return base::fail(UpdaterError::io("clearing the choice", removed.error()));
  }
  return {};
}

bool names_a_file(const std::filesystem::path& path) {
  auto kind = platform::path_kind_no_follow(path);
  return kind && *kind == platform::PathKind::File;
}

bool install_on_start_chosen(const std::filesystem::path& launcher_dir) {
  // Ownership is asked first, so a file of this name behind a link or in another user's folder
  // does not count as a choice.
  return updates_folder_is_ours(launcher_dir) &&
         names_a_file(updates_folder(launcher_dir) / kInstallOnStart);
}

}  // namespace updater
