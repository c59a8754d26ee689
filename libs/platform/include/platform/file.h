#pragma once

// Open files and whole-file reads.
//
// Every open sets O_CLOEXEC, so no descriptor leaks into the game or the
// browser. Files the launcher creates for itself (temporary, part, probe and
// lock files) are opened with `follow_last_link = false`: a planted symbolic
// link must never make the launcher write or truncate a file elsewhere.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file_info.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace platform {

struct OpenOptions {
  bool read = false;
  bool write = false;
  bool append = false;      // every write goes to the end
  bool create = false;      // create when missing
  bool create_new = false;  // create, failing with EEXIST when present
  bool truncate = false;
  // When false, a symbolic link as the last component fails with ELOOP and
  // anything but a regular file (a folder, a FIFO, a device) fails too.
  bool follow_last_link = true;
  mode_t mode = 0644;  // for a created file, before the umask
};

// Named constructors for the usual shapes.
OpenOptions read_only();
// Write-only, created when missing, truncated, never through a link.
OpenOptions own_file_for_writing();
// Read-write, created when missing, not truncated, never through a link:
// part files and lock files.
OpenOptions own_file_for_updating();

class File {
 public:
  File() = default;
  File(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  int fd() const { return fd_.get(); }
  bool is_open() const { return fd_.valid(); }
  // The path the file was opened by (not resolved).
  const std::filesystem::path& path() const { return path_; }

  // Reads up to out.size() bytes; 0 at the end. EINTR is retried.
  base::Result<std::size_t, OsError> read_some(std::span<char> out);
  // Reads from the current position to the end.
  base::Result<std::string, OsError> read_to_end();
  // Writes all of `bytes`; EINTR is retried, a write that takes nothing
  // fails with OsError::write_zero().
  base::Result<void, OsError> write_all(std::string_view bytes);
  // Flushes data and metadata to the disk (fsync).
  base::Result<void, OsError> sync();
  base::Result<std::uint64_t, OsError> size() const;
  base::Result<void, OsError> seek(std::uint64_t offset);
  base::Result<void, OsError> truncate(std::uint64_t size);
  // How many names the file has (st_nlink).
  base::Result<std::uint64_t, OsError> link_count() const;
  // What the open file is (fstat). Context: "reading <path>".
  base::Result<PathInfo, OsError> info() const;
  // Closes now and reports the error close gives; the destructor ignores it.
  base::Result<void, OsError> close();

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
};

// Opens `path`. Errors have the context "opening <path>". Opening the file
// of a running program for writing fails with ETXTBSY, which is how the
// launcher tells that the game is running.
base::Result<File, OsError> open_file(const std::filesystem::path& path,
                                      const OpenOptions& options);

// The launcher's own files (part, temporary, probe and lock files) are plain
// files of this user with exactly one name. Anything else found at such a
// name - a symbolic link, a FIFO, a device, a file with a second hard link or
// a file another user owns - may have been planted there to make the launcher
// write elsewhere or to block it, so it is removed and the file is made anew;
// nothing is ever written through it. A folder at the name is not removed and
// fails with EISDIR.
//
// open_own_file keeps a file that is already ours (read-write, created when
// missing, never truncated): part files and lock files. Context: "opening <path>".
base::Result<File, OsError> open_own_file(const std::filesystem::path& path);
// create_own_file always starts from nothing (write-only, created anew with
// `mode`): temporary and probe files. Context: "opening <path>".
base::Result<File, OsError> create_own_file(const std::filesystem::path& path, mode_t mode = 0644);

// Opens `path` for reading and keeps writers out while the file stays open,
// so that what was checked through this handle (an executable, a verified
// installer) is what runs. It takes a read lease (F_SETLEASE): the open fails
// with EAGAIN when someone has the file open for writing, and while the
// handle is held an open for writing by another process waits (up to the
// kernel's lease-break time) or fails with EWOULDBLOCK. Where leases are not
// to be had (a file system without them, a file of another owner) the file
// is opened without one. The lease-break signal (SIGIO) is set to be ignored
// in this process on first use. Context: "opening <path>".
base::Result<File, OsError> open_denying_writers(const std::filesystem::path& path);

// Opens whatever is at `path` itself for reading, in one system call: a
// symbolic link as the last component fails with ELOOP, and nothing waits
// on a FIFO. The handle's own info() (one more call) tells what was opened;
// only a regular file may be read, and the handle is left non-blocking,
// which a regular file does not heed. For the many files of a build, where
// open_file's checks would cost three more calls each. Context: "opening
// <path>".
base::Result<File, OsError> open_entry_for_reading(const std::filesystem::path& path);

// Opens the plain file at `path` (following links) for reading without
// waiting on a FIFO planted at the name: a folder fails with EISDIR,
// anything else that is not a regular file (a FIFO, a device) with EINVAL.
// Context: "reading <path>".
base::Result<File, OsError> open_plain_file_for_reading(const std::filesystem::path& path);

// The whole content of the file at `path` (following links). Errors have the
// context "reading <path>". A folder fails with EISDIR, anything else that is
// not a regular file (a FIFO, a device) with EINVAL.
base::Result<std::string, OsError> read_file(const std::filesystem::path& path);

// The same, failing with EFBIG when the file holds more than `max_bytes`.
base::Result<std::string, OsError> read_file_limited(const std::filesystem::path& path,
                                                     std::uint64_t max_bytes);

}  // namespace platform
