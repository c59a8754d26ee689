#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <new>

#include "stat_info.h"

namespace platform {

OpenOptions read_only() {
  OpenOptions o;
  o.read = true;
  return o;
}

OpenOptions own_file_for_writing() {
  OpenOptions o;
  o.write = true;
  o.create = true;
  o.truncate = true;
  o.follow_last_link = false;
  return o;
}

OpenOptions own_file_for_updating() {
  OpenOptions o;
  o.read = true;
  o.write = true;
  o.create = true;
  o.follow_last_link = false;
  return o;
}

base::Result<File, OsError> open_file(const std::filesystem::path& path,
                                      const OpenOptions& options) {
  const std::string context = "opening " + path.string();
  int flags = O_CLOEXEC;
  if (options.read && (options.write || options.append)) {
    flags |= O_RDWR;
  } else if (options.write || options.append) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (options.append) flags |= O_APPEND;
  if (options.create) flags |= O_CREAT;
  if (options.create_new) flags |= O_CREAT | O_EXCL;
  bool truncate_after_check = false;
  if (!options.follow_last_link) {
    // O_NONBLOCK keeps a planted FIFO from blocking the open; the type is
    // checked before anything is truncated.
    flags |= O_NOFOLLOW | O_NONBLOCK;
    truncate_after_check = options.truncate;
  } else if (options.truncate) {
    flags |= O_TRUNC;
  }
  UniqueFd fd;
  while (true) {
    fd.reset(::open(path.c_str(), flags, options.mode));
    if (fd || errno != EINTR) break;
  }
  if (!fd) return base::fail(OsError::last(context));
  if (!options.follow_last_link) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return base::fail(OsError::last(context));
    if (!S_ISREG(st.st_mode)) {
      return base::fail(OsError::from_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, context));
    }
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
      return base::fail(OsError::last(context));
    }
    if (truncate_after_check && ::ftruncate(fd.get(), 0) != 0) {
      return base::fail(OsError::last(context));
    }
  }
  return File(std::move(fd), path);
}

base::Result<std::size_t, OsError> File::read_some(std::span<char> out) {
  while (true) {
    const ssize_t n = ::read(fd_.get(), out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return base::fail(OsError::last("reading " + path_.string()));
  }
}

base::Result<std::string, OsError> File::read_to_end() {
  std::string content;
  char buf[65536];
  while (true) {
    const std::size_t n = TRY(read_some(buf));
    if (n == 0) return content;
    content.append(buf, n);
  }
}

base::Result<void, OsError> File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(OsError::last("writing " + path_.string()));
    }
    if (n == 0) return base::fail(OsError::write_zero("writing " + path_.string()));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

base::Result<void, OsError> File::sync() {
  if (::fsync(fd_.get()) != 0) return base::fail(OsError::last("flushing " + path_.string()));
  return {};
}

base::Result<std::uint64_t, OsError> File::size() const {
  return TRY(info()).size;
}

base::Result<void, OsError> File::seek(std::uint64_t offset) {
  if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return base::fail(OsError::last("seeking " + path_.string()));
  }
  return {};
}

base::Result<void, OsError> File::truncate(std::uint64_t size) {
  while (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return base::fail(OsError::last("truncating " + path_.string()));
  }
  return {};
}

base::Result<std::uint64_t, OsError> File::link_count() const {
  return TRY(info()).links;
}

base::Result<PathInfo, OsError> File::info() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return base::fail(OsError::last("reading " + path_.string()));
  return detail::info_from(st);
}

base::Result<void, OsError> File::close() {
  const int fd = fd_.release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    return base::fail(OsError::last("closing " + path_.string()));
  }
  return {};
}

namespace {

bool is_own_plain_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

// Removes what stands at `path` unless it is a folder (EISDIR) or already
// gone. Only the name goes: a link's target and the other names of a hard
// link keep their content.
base::Result<void, OsError> remove_foreign_entry(const std::filesystem::path& path,
                                                 const std::string& context) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return base::fail(OsError::last(context));
  }
  if (S_ISDIR(st.st_mode)) return base::fail(OsError::from_code(EISDIR, context));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::fail(OsError::last(context));
  return {};
}

base::Result<void, OsError> clear_nonblocking(int fd, const std::string& context) {
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    return base::fail(OsError::last(context));
  }
  return {};
}

// Someone who can write the folder can swap the entry between our look and
// our open; each round looks again, and a handful of rounds lost to such a
// race ends in an error rather than a loop.
constexpr int kOwnFileRounds = 8;

}  // namespace

base::Result<File, OsError> open_own_file(const std::filesystem::path& path) {
  const std::string context = "opening " + path.string();
  for (int round = 0; round < kOwnFileRounds; ++round) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return base::fail(OsError::from_code(EISDIR, context));
      if (!is_own_plain_file(st)) TRY_VOID(remove_foreign_entry(path, context));
    } else if (errno != ENOENT) {
      return base::fail(OsError::last(context));
    }
    // O_NONBLOCK: a FIFO swapped in after the look must not block the open.
    UniqueFd fd;
    do {
      fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    } while (!fd && errno == EINTR);
    if (!fd) {
      if (errno == ELOOP || errno == ENXIO) continue;  // a link or a FIFO swapped in
      return base::fail(OsError::last(context));
    }
    if (::fstat(fd.get(), &st) != 0) return base::fail(OsError::last(context));
    if (!is_own_plain_file(st)) continue;
    TRY_VOID(clear_nonblocking(fd.get(), context));
    return File(std::move(fd), path);
  }
  return base::fail(OsError::from_code(ELOOP, context));
}

base::Result<File, OsError> create_own_file(const std::filesystem::path& path, mode_t mode) {
  const std::string context = "opening " + path.string();
  for (int round = 0; round < kOwnFileRounds; ++round) {
    TRY_VOID(remove_foreign_entry(path, context));
    // O_EXCL with O_NOFOLLOW refuses whatever appears between the removal
    // and the open, so the file written is always the one made here.
    UniqueFd fd;
    do {
      fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    } while (!fd && errno == EINTR);
    if (fd) return File(std::move(fd), path);
    if (errno != EEXIST) return base::fail(OsError::last(context));
  }
  return base::fail(OsError::from_code(EEXIST, context));
}

namespace {

void ignore_lease_break_signal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A lease break is announced with SIGIO, whose default ends the process.
    // Nothing else in the launcher uses SIGIO.
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGIO, &ignore, nullptr);
    }
  });
}

}  // namespace

base::Result<File, OsError> open_denying_writers(const std::filesystem::path& path) {
  File file = TRY(open_file(path, read_only()));
  ignore_lease_break_signal();
  if (::fcntl(file.fd(), F_SETLEASE, F_RDLCK) != 0 && (errno == EAGAIN || errno == EBUSY)) {
    return base::fail(OsError::last("opening " + path.string()));
  }
  return file;
}

base::Result<File, OsError> open_entry_for_reading(const std::filesystem::path& path) {
  UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  } while (!fd && errno == EINTR);
  if (!fd) return base::fail(OsError::last("opening " + path.string()));
  return File(std::move(fd), path);
}

base::Result<File, OsError> open_plain_file_for_reading(const std::filesystem::path& path) {
  const std::string context = "reading " + path.string();
  // O_NONBLOCK so that a FIFO planted under the name cannot hang the
  // reader; anything but a regular file is refused before reading.
  UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  } while (!fd && errno == EINTR);
  if (!fd) return base::fail(OsError::last(context));
  File file(std::move(fd), path);
  const PathInfo info = TRY(file.info());
  if (info.kind == PathKind::Folder) return base::fail(OsError::from_code(EISDIR, context));
  if (info.kind != PathKind::File) return base::fail(OsError::from_code(EINVAL, context));
  const int status = ::fcntl(file.fd(), F_GETFL);
  if (status < 0 || ::fcntl(file.fd(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return base::fail(OsError::last(context));
  }
  return file;
}

base::Result<std::string, OsError> read_file_limited(const std::filesystem::path& path,
                                                     std::uint64_t max_bytes) {
  const std::string context = "reading " + path.string();
  File file = TRY(open_plain_file_for_reading(path));
  const std::uint64_t size = TRY(file.size());
  if (size > max_bytes) return base::fail(OsError::from_code(EFBIG, context));
  // A file too large for memory is an error like any other, not an
  // exception out of the library.
  try {
    std::string content;
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, 64u << 20)));
    char buf[65536];
    while (true) {
      const std::size_t n = TRY_MAP(file.read_some(buf), in_context(context));
      if (n == 0) return content;
      // The file may grow while it is read; the limit holds for what is read.
      if (content.size() + n > max_bytes) return base::fail(OsError::from_code(EFBIG, context));
      content.append(buf, n);
    }
  } catch (const std::bad_alloc&) {
    return base::fail(OsError::from_code(ENOMEM, context));
  }
}

base::Result<std::string, OsError> read_file(const std::filesystem::path& path) {
  return read_file_limited(path, UINT64_MAX);
}

}  // namespace platform
