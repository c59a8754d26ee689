#pragma once

// What a file-system entry is, as the system tells it (lstat, stat, fstat):
// its kind, size, permission bits, owner, number of names and identity.

#include <cstdint>

namespace platform {

enum class PathKind {
  Missing,  // nothing there (ENOENT, or a parent that is not a folder)
  File,     // a regular file
  Folder,
  Link,   // a symbolic link, whatever it points at or whether it dangles
  Other,  // FIFO, socket, device
};

struct PathInfo {
  PathKind kind = PathKind::Missing;
  std::uint64_t size = 0;   // of the entry itself (a link's own length)
  std::uint32_t mode = 0;   // st_mode
  std::uint32_t owner = 0;  // st_uid
  std::uint64_t links = 0;  // st_nlink
  // Which file it is: the same device and inode are the same file, by
  // whatever name or descriptor it was reached.
  std::uint64_t device = 0;  // st_dev
  std::uint64_t inode = 0;   // st_ino

  // True when both name one existing entry: a hard link, or a descriptor
  // and the name it was opened by while nothing was swapped in.
  bool same_file_as(const PathInfo& other) const {
    return kind != PathKind::Missing && other.kind != PathKind::Missing && device == other.device &&
           inode == other.inode;
  }
};

}  // namespace platform
