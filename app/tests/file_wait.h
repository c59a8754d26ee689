#pragma once

// Waiting for a file that another process writes (an installer, a browser
// opener): such a process tells the launcher nothing, so the test watches
// the file's folder through inotify and reads the file again at each change
// there, never in a sleeping loop.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "testsupport/temp_folder.h"

namespace launcher::testing {

// The file's text once `complete` holds for it (a missing file reads as
// empty), or what it holds after `limit`, which is long enough for a loaded
// 2-core machine. The watch is set before the first read, so a change made
// in between is not missed.
inline std::string file_once(const std::filesystem::path& file,
                             const std::function<bool(const std::string&)>& complete,
                             std::chrono::seconds limit = std::chrono::seconds(120)) {
  const int notices = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{notices};
  const bool watched = notices >= 0 && ::inotify_add_watch(notices, file.parent_path().c_str(),
                                                           IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE |
                                                               IN_MOVED_TO) >= 0;
  auto text_now = [&] {
    std::error_code missing;
    return std::filesystem::exists(file, missing) ? testsupport::read_file(file) : std::string();
  };
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string text = text_now();
  while (watched && !complete(text)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{notices, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000))) < 0) {
      break;
    }
    std::array<char, 4096> drained{};
    while (::read(notices, drained.data(), drained.size()) > 0) {
    }
    text = text_now();
  }
  return text;
}

}  // namespace launcher::testing
