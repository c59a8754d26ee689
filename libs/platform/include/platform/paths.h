#pragma once

// Path-level file-system operations that never follow a link unless they
// say so: what a path is, removing entries and trees, creating folders,
// listing, hard links, copies and the final path of an open file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/file.h"
#include "platform/file_info.h"
#include "platform/os_error.h"

namespace platform {

// What `path` itself is (lstat). Errors other than "missing" have the
// context "reading <path>".
base::Result<PathInfo, OsError> path_info_no_follow(const std::filesystem::path& path);
base::Result<PathKind, OsError> path_kind_no_follow(const std::filesystem::path& path);

// The same through links (stat); a dangling link is kMissing.
base::Result<PathInfo, OsError> path_info(const std::filesystem::path& path);

// Creates `path` and every missing parent. An existing folder (or a link to
// one) is success, and so is the empty path (the current folder). Context: "creating <path>".
base::Result<void, OsError> create_folders(const std::filesystem::path& path);

// Makes `path` a real folder of its own: a folder there is kept; a symbolic
// link, a file or anything else standing at the name is removed (a link's
// target is never touched) and the folder is created, with every missing
// parent. Links among the parents are followed: those folders are the
// player's. Contexts: "creating <path>", "removing <path>".
base::Result<void, OsError> make_real_folder(const std::filesystem::path& path);

// make_real_folder, and a folder kept there must be this user's: one that
// another user owns is foreign (whoever owns it can swap what is inside),
// so it is removed like a link and made anew. For the launcher's own
// folders inside its data folder.
base::Result<void, OsError> make_own_folder(const std::filesystem::path& path);

// Removes the entry at `path` without following a link: a missing entry is
// success, a link or file is unlinked (a link's target is never touched), a
// folder is removed with remove_tree. Context: "removing <path>".
base::Result<void, OsError> remove_entry(const std::filesystem::path& path);

// Removes the folder `path` and everything below it. Walks with
// openat/unlinkat relative to open folder handles, opened with O_NOFOLLOW and
// O_DIRECTORY, so a link inside the tree is removed and never entered, even
// when it is swapped in while the walk runs. `path` itself must be a folder
// (a link there fails with ENOTDIR; use remove_entry). A missing `path` is
// success. Context: "removing <path of the entry that failed>".
base::Result<void, OsError> remove_tree(const std::filesystem::path& path);

// The names in the folder `path` other than "." and "..", in no particular
// order, as raw bytes. Context: "listing <path>".
base::Result<std::vector<std::string>, OsError> list_folder(const std::filesystem::path& path);

// An entry of a folder as its listing tells it.
struct FolderEntry {
  std::string name;  // raw bytes
  // What the file system's listing says the entry is, without a look at the
  // entry itself; nothing where it does not say. An entry can change or go
  // between the listing and a later look.
  std::optional<PathKind> kind;
};

// The entries of the folder `path` other than "." and "..", in no
// particular order. Context: "listing <path>".
base::Result<std::vector<FolderEntry>, OsError> list_folder_entries(
    const std::filesystem::path& path);

// Sets the permission bits of `path` (`mode` & 07777), following a link.
// Context: "changing the permissions of <path>".
base::Result<void, OsError> set_permissions(const std::filesystem::path& path, std::uint32_t mode);

// Renames `from` to `to`, replacing a file at `to`. Context:
// "renaming <from>".
base::Result<void, OsError> rename_replacing(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// Creates `link` as a hard link to `target` (not following `target` when it
// is a symbolic link). Fails on a volume that has no hard links (EPERM,
// EXDEV, EMLINK, ENOTSUP...). Context: "linking <link>".
base::Result<void, OsError> hard_link(const std::filesystem::path& target,
                                      const std::filesystem::path& link);

// Copies the regular file `from` to `to`, which must not exist. Neither end
// is opened through a link at its last component, so a copy never writes
// through a planted link. The copy keeps the source's permission bits; a
// failed copy removes what it wrote. Context: "copying <from> to <to>".
base::Result<void, OsError> copy_plain_file(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

// The absolute path of the file behind an open file, with every link
// resolved, as the kernel knows it (/proc/self/fd/N). Context:
// "reading <file path>".
base::Result<std::filesystem::path, OsError> final_path(const File& file);

// The final path of whatever `path` names, read through a handle opened
// with O_PATH (works for folders and files the launcher cannot read).
// Context: "reading <path>".
base::Result<std::filesystem::path, OsError> canonical_path(const std::filesystem::path& path);

}  // namespace platform
