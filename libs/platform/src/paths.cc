/*
 * Looks up, creates, lists, copies, renames and removes files and folders, returning failures as
 * an OsError whose context names the path. remove_entry and make_folder start from
 * path_info_no_follow, so a link is treated as an entry of its own. remove_entry hands folders to
 * remove_tree, which empties them through open descriptors before removing the folder itself. The
 * listings and the emptying share read_entries.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/unique_fd.h"
#include "stat_info.h"

#ifndef __linux__
#error "copy_file_range and /proc/self/fd are Linux facilities"
#endif

namespace platform {

PathInfo detail::info_from(const struct stat& st) {
  PathInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = PathKind::File;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = PathKind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = PathKind::Link;
  } else {
    info.kind = PathKind::Other;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mode = st.st_mode;
  info.owner = st.st_uid;
  info.links = st.st_nlink;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

namespace {

using detail::info_from;

// ENOTDIR counts as missing too: when "a" is a plain file, "a/b" cannot exist.
bool is_missing_error(int code) {
  return code == ENOENT || code == ENOTDIR;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// What the listing says an entry is; nothing where it does not say
// (DT_UNKNOWN, which some file systems give for every entry).
std::optional<PathKind> listed_kind(unsigned char type) {
  switch (type) {
    case DT_REG:
      return PathKind::File;
    case DT_DIR:
      return PathKind::Folder;
    case DT_LNK:
      return PathKind::Link;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return PathKind::Other;
    default:
      return std::nullopt;
  }
}

// The entries of the open folder `dir_fd` other than "." and "..", each
// given to `take`, read through a duplicate so the caller keeps its own
// descriptor for the *at calls.
template <typename Take>
base::Result<void, OsError> read_entries(int dir_fd, const std::string& context, Take take) {
  // fdopendir takes over its descriptor and closedir closes it, hence the duplicate. The duplicate
  // shares its read position with dir_fd, so the stream is rewound before reading.
  const int dup_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return base::fail(OsError::last(context));
  DirStream dir(::fdopendir(dup_fd));
  if (!dir) {
    const OsError error = OsError::last(context);
    ::close(dup_fd);
    return base::fail(error);
  }
  ::rewinddir(dir.get());
  while (true) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // only a cleared errno tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return base::fail(OsError::last(context));
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The name points into the stream's entry, which the next readdir may overwrite, so take must
    // copy what it keeps.
    take(name, entry->d_type);
  }
}

base::Result<std::vector<std::string>, OsError> names_in(int dir_fd, const std::string& context) {
  std::vector<std::string> names;
  TRY_VOID(read_entries(dir_fd, context,
                        [&](std::string_view name, unsigned char) { names.emplace_back(name); }));
  return names;
}

// Empties the open folder `dir_fd` (shown as `shown` in errors). Every entry
// is examined relative to the open folder, never by a path, and a folder is
// entered only through openat with O_NOFOLLOW, so nothing outside the tree
// is ever reached.
base::Result<void, OsError> empty_folder(int dir_fd, const std::filesystem::path& shown) {
  // All names are read before anything is removed, so the removals below cannot disturb the
  // listing.
  const auto names = TRY(names_in(dir_fd, "removing " + shown.string()));
  for (const std::string& name : names) {
    const std::filesystem::path entry_shown = shown / name;
    const std::string context = "removing " + entry_shown.string();
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return base::fail(OsError::last(context));
    }
    if (S_ISDIR(st.st_mode)) {
      UniqueFd child(
          ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child) {
        TRY_VOID(empty_folder(child.get(), entry_shown));
        child.reset();
        if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
          return base::fail(OsError::last(context));
        }
        continue;
      }
      // Swapped for a link or a file since fstatat: unlink whatever it is.
      if (errno != ELOOP && errno != ENOTDIR) {
        if (errno == ENOENT) continue;
        return base::fail(OsError::last(context));
      }
    }
    if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return base::fail(OsError::last(context));
    }
  }
  return {};
}

// Reads the target of a link under /proc/self/fd. An empty path means failure, with *error filled
// in; on success *error is untouched.
std::filesystem::path link_text_of(const std::string& proc_path, const std::string& context,
                                   OsError* error) {
  std::string buf(PATH_MAX, '\0');
  while (true) {
    const ssize_t n = ::readlink(proc_path.c_str(), buf.data(), buf.size());
    if (n < 0) {
      *error = OsError::last(context);
      return {};
    }
    // readlink cuts a long target without saying so. A result that fills the buffer may be cut, so
    // it is read again with twice the room: 4096 bytes returned into 4096 leads to 8192.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

// A path that does not exist is a success, not an error: it yields a default PathInfo, whose kind
// callers compare with PathKind::Missing.
base::Result<PathInfo, OsError> path_info_no_follow(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (is_missing_error(errno)) return PathInfo{};
    return base::fail(OsError::last("reading " + path.string()));
  }
  return info_from(st);
}

base::Result<PathKind, OsError> path_kind_no_follow(const std::filesystem::path& path) {
  return TRY(path_info_no_follow(path)).kind;
}

// Follows links, so a link whose target is gone is reported as missing, where path_info_no_follow
// would report a Link.
base::Result<PathInfo, OsError> path_info(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (is_missing_error(errno)) return PathInfo{};
    return base::fail(OsError::last("reading " + path.string()));
  }
  return info_from(st);
}

base::Result<void, OsError> create_folders(const std::filesystem::path& path) {
  // The empty path is the current folder, which exists.
  if (path.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return base::fail(OsError::from_code(ec.value(), "creating " + path.string()));
  return {};
}

namespace {

enum class FolderOwner { Anyone, ThisUser };

// Leaves a suitable folder as it is. Anything else at the path, including a link to a folder or,
// for ThisUser, another user's folder with its contents, is removed and a new folder made. Only
// the last component is treated this way; links in parent folders are followed.
base::Result<void, OsError> make_folder(const std::filesystem::path& path, FolderOwner owner) {
  const auto acceptable = [owner](const PathInfo& info) {
    return info.kind == PathKind::Folder &&
           (owner == FolderOwner::Anyone || info.owner == ::geteuid());
  };
  const PathInfo info = TRY(path_info_no_follow(path));
  if (acceptable(info)) return {};
  if (info.kind != PathKind::Missing) TRY_VOID(remove_entry(path));
  TRY_VOID(create_folders(path));
  // Someone may have swapped a link in between; a folder is all we accept.
  const PathInfo now = TRY(path_info_no_follow(path));
  if (!acceptable(now)) {
    // EPERM means that another user's folder is there, ENOTDIR that something else or nothing is.
    return base::fail(OsError::from_code(now.kind == PathKind::Folder ? EPERM : ENOTDIR,
                                         "creating " + path.string()));
  }
  return {};
}

}  // namespace

base::Result<void, OsError> make_real_folder(const std::filesystem::path& path) {
  return make_folder(path, FolderOwner::Anyone);
}

base::Result<void, OsError> make_own_folder(const std::filesystem::path& path) {
  return make_folder(path, FolderOwner::ThisUser);
}

// Removes a folder with its contents, but a link without touching its target. A path already gone
// counts as success.
base::Result<void, OsError> remove_entry(const std::filesystem::path& path) {
  const PathInfo info = TRY(path_info_no_follow(path));
  if (info.kind == PathKind::Missing) return {};
  if (info.kind == PathKind::Folder) return remove_tree(path);
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return {};
    // It became a folder in the meantime.
    if (errno == EISDIR) return remove_tree(path);
    return base::fail(OsError::last("removing " + path.string()));
  }
  return {};
}

base::Result<void, OsError> remove_tree(const std::filesystem::path& path) {
  const std::string context = "removing " + path.string();
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    if (errno == ENOENT) return {};
    // With O_NOFOLLOW a link can answer ELOOP; it is reported as ENOTDIR, just as a plain file
    // would be.
    return base::fail(OsError::from_code(errno == ELOOP ? ENOTDIR : errno, context));
  }
  TRY_VOID(empty_folder(dir.get(), path));
  dir.reset();
  // rmdir refuses a folder that is not empty, so entries added since the emptying make this fail
  // instead of being lost.
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return base::fail(OsError::last(context));
  return {};
}

// Unlike removal, this follows a link to a folder, as the open has no O_NOFOLLOW. Names come
// without their folder and in readdir's order, unsorted.
base::Result<std::vector<std::string>, OsError> list_folder(const std::filesystem::path& path) {
  const std::string context = "listing " + path.string();
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return base::fail(OsError::last(context));
  return names_in(dir.get(), context);
}

base::Result<std::vector<FolderEntry>, OsError> list_folder_entries(
    const std::filesystem::path& path) {
  const std::string context = "listing " + path.string();
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return base::fail(OsError::last(context));
  std::vector<FolderEntry> entries;
  TRY_VOID(read_entries(dir.get(), context, [&](std::string_view name, unsigned char type) {
    entries.push_back({std::string(name), listed_kind(type)});
  }));
  return entries;
}

// The mask keeps the permission, set-id and sticky bits, so a full st_mode such as 0100644 may be
// passed and gives 0644. chmod follows links.
base::Result<void, OsError> set_permissions(const std::filesystem::path& path, std::uint32_t mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
    return base::fail(OsError::last("changing the permissions of " + path.string()));
  }
  return {};
}

base::Result<void, OsError> rename_replacing(const std::filesystem::path& from,
                                             const std::filesystem::path& to) {
  // rename replaces the old entry atomically, but fails with EXDEV when the two paths are on
  // different file systems.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return base::fail(OsError::last("renaming " + from.string()));
  }
  return {};
}

base::Result<void, OsError> hard_link(const std::filesystem::path& target,
                                      const std::filesystem::path& link) {
  if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, link.c_str(), 0) != 0) {
    return base::fail(OsError::last("linking " + link.string()));
  }
  return {};
}

base::Result<void, OsError> copy_plain_file(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
  const std::string context = "copying " + from.string() + " to " + to.string();
  OpenOptions source_options = read_only();
  source_options.follow_last_link = false;
  File source = TRY_MAP(open_file(from, source_options), in_context(context));
  const PathInfo source_info = TRY_MAP(source.info(), in_context(context));

  OpenOptions dest_options;
  dest_options.write = true;
  dest_options.create_new = true;
  dest_options.follow_last_link = false;
  dest_options.mode = source_info.mode & 07777;
  // A failure up to here returns without cleaned_up, so a file already standing at the destination
  // is not removed.
  File dest = TRY_MAP(open_file(to, dest_options), in_context(context));

  // A failed copy leaves nothing behind.
  const auto cleaned_up = [&](OsError error) {
    (void)dest.close();
    ::unlink(to.c_str());
    return std::move(error).with_context(context);
  };

  // copy_file_range lets the file system share or clone blocks; some file
  // systems refuse it, and then the bytes go through a buffer.
  bool use_buffer = false;
  while (true) {
    // Null offsets make the call use and advance both descriptors' own positions, so repeated
    // calls carry on, up to 1 GiB at a time, and the buffer loop can take over where this one
    // stopped.
    const ssize_t n = ::copy_file_range(source.fd(), nullptr, dest.fd(), nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF || errno == EPERM) {
      use_buffer = true;
      break;
    }
    return base::fail(cleaned_up(OsError::last()));
  }
  if (use_buffer) {
    char buf[65536];
    while (true) {
      const std::size_t n = TRY_MAP(source.read_some(buf), cleaned_up);
      if (n == 0) break;
      TRY_MAP(dest.write_all(std::string_view(buf, n)), cleaned_up);
    }
  }
  // Closing can report a write error that was held back until now, so its result decides whether
  // the copy succeeded.
  TRY_MAP(dest.close(), cleaned_up);
  return {};
}

// Asks the kernel where the open file is now, which can differ from file.path() after a rename or
// when links were followed.
base::Result<std::filesystem::path, OsError> final_path(const File& file) {
  OsError error;
  auto path = link_text_of("/proc/self/fd/" + std::to_string(file.fd()),
                           "reading " + file.path().string(), &error);
  if (path.empty()) return base::fail(error);
  return path;
}

base::Result<std::filesystem::path, OsError> canonical_path(const std::filesystem::path& path) {
  const std::string context = "reading " + path.string();
  // O_PATH only locates the file, so no read permission on it is needed. The open follows links,
  // and /proc then names the place reached.
  UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd) return base::fail(OsError::last(context));
  OsError error;
  auto resolved = link_text_of("/proc/self/fd/" + std::to_string(fd.get()), context, &error);
  if (resolved.empty()) return base::fail(error);
  return resolved;
}

}  // namespace platform
