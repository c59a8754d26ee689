#include "system/tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/text.h"
#include "platform/unique_fd.h"

namespace qn::system {

std::string read_tail(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Non-blocking, so that a FIFO at the log's name cannot hold the thread
  // in open(); anything but a plain file is then refused.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return "";
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  const bool cut = size > max_bytes;
  const std::uint64_t start = cut ? size - max_bytes : 0;
  if (::lseek(fd.get(), static_cast<off_t>(start), SEEK_SET) < 0) return "";

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size - start, max_bytes)));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return "";
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }

  std::string text = platform::utf8_lossy(bytes);
  if (!cut) return text;
  const std::size_t line_feed = text.find('\n');
  if (line_feed == std::string::npos) return "";
  return text.substr(line_feed + 1);
}

}  // namespace qn::system
