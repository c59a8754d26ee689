#include "system/tail.h"

#include "platform/file.h"
#include "platform/text.h"

namespace qn::system {

std::string read_tail(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Non-blocking, so that a FIFO at the log's name cannot hold the thread
  // in open(); anything but a plain file is then refused.
  auto file = platform::open_plain_file_for_reading(path);
  if (!file) return "";
  const auto size_now = file->size();
  if (!size_now) return "";
  const std::uint64_t size = *size_now;
  const bool cut = size > max_bytes;
  const std::uint64_t start = cut ? size - max_bytes : 0;
  if (!file->seek(start)) return "";
  const auto bytes = file->read_to_end();
  if (!bytes) return "";

  std::string text = platform::utf8_lossy(*bytes);
  if (!cut) return text;
  const std::size_t line_feed = text.find('\n');
  if (line_feed == std::string::npos) return "";
  return text.substr(line_feed + 1);
}

}  // namespace qn::system
