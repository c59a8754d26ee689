#include "path_clashes.h"

#include <algorithm>

#include "base/handle_set.h"
#include "platform/text.h"

namespace manifest::detail {

namespace {

// A piece of the buffer as a handle: its offset and length in one word.
// Lengths below 2^20, offsets below 2^44: far beyond any path and any
// manifest.
std::uint64_t piece(std::size_t offset, std::size_t length) {
  return (static_cast<std::uint64_t>(offset) << 20) | (static_cast<std::uint64_t>(length) + 1);
}

}  // namespace

void PathClashes::add(std::string_view path) {
  const bool ascii = std::all_of(path.begin(), path.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  text_ += ascii ? platform::ascii_lower(path) : platform::unicode_lower(path);
  ends_.push_back(text_.size());
}

std::string_view PathClashes::lowered(std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(begin, ends_[index] - begin);
}

std::optional<PathClashes::Clash> PathClashes::first_clash() const {
  const std::string_view text = text_;
  const auto text_of = [text](std::uint64_t handle) {
    return text.substr(handle >> 20, (handle & 0xFFFFF) - 1);
  };
  base::HandleSet files(text_of, ends_.size());
  // Most builds have far fewer folders than files.
  base::HandleSet folders(text_of, ends_.size() / 8);
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    const std::string_view path = lowered(i);
    if (files.insert(piece(begin, path.size())) != 0) {
      return Clash{i, "duplicate (ignoring case)"};
    }
    // Deepest folder first: one already recorded has its parents recorded
    // too, so files of one folder cost one lookup each.
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      if (folders.insert(piece(begin, slash)) != 0) break;
    }
  }
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    if (folders.find(lowered(i)) != 0) return Clash{i, "both a file and a directory"};
  }
  return std::nullopt;
}

}  // namespace manifest::detail
