#pragma once

// The updater's files in the launcher folder of the data folder:
//
//   updates/                      a disposable cache, cleared whole when
//                                 what it holds cannot be trusted
//   updates/QuennithSetup-<v>.exe the verified installer (.part while it
//                                 downloads)
//   updates/latest.json(.sig)     the feed and its signature as fetched
//   updates/install-on-start      empty: install at the next start
//   accepted-<channel>            the issued_at of the newest feed accepted
//
// Every file is written to a temporary file beside it, flushed and renamed
// over the target, so no reader sees one half-written.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/error.h"

namespace updater {

std::filesystem::path updates_folder(const std::filesystem::path& launcher_dir);
// "QuennithSetup-{version}.exe", the version as the feed writes it.
std::string installer_name(std::string_view version);
// "accepted-{channel}" beside updates.
std::filesystem::path accepted_marker(const std::filesystem::path& launcher_dir,
                                      std::string_view channel);

// The launcher folder, and updates inside it, as real folders of this user,
// made before anything is written there or swept out of there: a link, a
// file or another user's folder standing at either name is removed (a
// link's target is never touched) and a folder made in its place, so a
// planted link cannot carry the updater's files, or its sweep, into a
// folder of the player's. Io "creating {}" or "removing {}" with the path.
base::Result<void, UpdaterError> make_launcher_folder(const std::filesystem::path& launcher_dir);
base::Result<void, UpdaterError> make_updates_folder(const std::filesystem::path& launcher_dir);
// Whether both already are such folders; nothing is changed.
bool updates_folder_is_ours(const std::filesystem::path& launcher_dir);

// Creates the parent folders, writes and flushes the temporary file (the
// target with its extension replaced by "tmp") and renames it over the
// target. Io "creating {parent}", "writing {temp}" or "placing {target}";
// after a failure the target is as it was.
base::Result<void, UpdaterError> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes);

// Removes updates with everything in it, after making the launcher folder
// a real one of this user (so a link there is removed, never followed);
// failures are left for the next clearing.
void clear_updates(const std::filesystem::path& launcher_dir);

// Removes the folders ".start-*" in updates, where launchers before this one
// copied the installer to start it and a kill during that copy left it;
// nothing else is touched. Only for an updates folder that is ours.
void remove_leftover_copies(const std::filesystem::path& updates);

// on: an empty install-on-start (Io "creating the updates folder" when the
// folder cannot be made; a failed write names the file). off: removes it; a
// missing file is success, another failure Io "clearing the choice".
base::Result<void, UpdaterError> set_install_on_start(const std::filesystem::path& launcher_dir,
                                                      bool on);

// Whether `path` is a regular file, looked at without following a link
// (a folder, a link or nothing there: false).
bool names_a_file(const std::filesystem::path& path);

// True only for a regular file of that name, looked at without following
// a link, in an updates folder that is ours.
bool install_on_start_chosen(const std::filesystem::path& launcher_dir);

}  // namespace updater
