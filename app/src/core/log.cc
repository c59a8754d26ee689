#include "launcher/core/log.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <span>
#include <string>

#include "manifest/time.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace launcher {
namespace {

// The one lock of the log: the size check, the rotation and the append of a
// line happen as one step for every thread of the process, so lines never
// interleave and a rotation never loses a line written meanwhile.
std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

// An empty file or one whose last byte cannot be read counts as ending
// with one: only a line seen to be cut short gets a line feed before the next.
bool ends_with_line_feed(platform::File& file) {
  auto size = file.size();
  if (!size || *size == 0 || !file.seek(*size - 1)) return true;
  char last = '\n';
  auto read = file.read_some(std::span<char>(&last, 1));
  return !read || *read != 1 || last == '\n';
}

void write_line(const std::filesystem::path& data_dir, std::string_view message,
                platform::Clock& clock) {
  // The logs folder is the launcher's own: a link planted there would send
  // the log into its target.
  if (!platform::make_real_folder(log_folder(data_dir))) return;

  const std::filesystem::path current = log_file(data_dir);
  if (auto info = platform::path_info(current); info && info->size > kLogRotateBytes) {
    // A failed rotation only means the log grows on; the line still goes in.
    (void)platform::rename_replacing(current, previous_log_file(data_dir));
  }

  std::string line = manifest::format_time(clock.utc_now());
  line.reserve(line.size() + message.size() + 2);
  line.append(" ").append(message).append("\n");

  platform::OpenOptions append;
  append.read = true;
  append.write = true;
  append.append = true;
  append.create = true;
  // Only a plain file is a log: a link or a FIFO planted at its name is
  // never written through (opening a FIFO without a reader would block).
  append.follow_last_link = false;
  auto file = platform::open_file(current, append);
  if (!file) return;
  // A second name means the file may be someone else's, hard-linked here to
  // have the launcher append to it.
  if (auto links = file->link_count(); !links || *links != 1) return;
  // A process killed in the middle of a line leaves it without its line
  // feed; this line must not run on after it.
  if (!ends_with_line_feed(*file)) line.insert(0, "\n");
  // One write of the whole line: with O_APPEND another launcher process
  // writing the same file cannot land in the middle of it.
  (void)file->write_all(line);
}

}  // namespace

void log_line(const std::filesystem::path& data_dir, std::string_view message) noexcept {
  log_line(data_dir, message, platform::system_clock());
}

void log_line(const std::filesystem::path& data_dir, std::string_view message,
              platform::Clock& clock) noexcept {
  try {
    std::lock_guard<std::mutex> hold(log_mutex());
    write_line(data_dir, message, clock);
  } catch (...) {
    // Out of memory or a failing lock: the line is lost, the caller goes on.
  }
}

void hold_log_for_exit() noexcept {
  try {
    log_mutex().lock();
  } catch (...) {
    // The process is ending anyway.
  }
}

void end_launcher_now(int code) noexcept {
  std::fflush(stdout);
  std::fflush(stderr);
  hold_log_for_exit();
  ::_exit(code);
}

std::filesystem::path log_folder(const std::filesystem::path& data_dir) {
  return data_dir / "logs";
}

std::filesystem::path log_file(const std::filesystem::path& data_dir) {
  return log_folder(data_dir) / "launcher.log";
}

std::filesystem::path previous_log_file(const std::filesystem::path& data_dir) {
  return log_folder(data_dir) / "launcher.1.log";
}

}  // namespace launcher
