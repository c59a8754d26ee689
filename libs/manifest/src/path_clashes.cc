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

std::size_t offset_of(std::uint64_t handle) {
  return handle >> 20;
}
std::size_t length_of(std::uint64_t handle) {
  return (handle & 0xFFFFF) - 1;
}

}  // namespace

void PathClashes::add(std::string_view path) {
  const bool ascii = std::all_of(path.begin(), path.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string lowered = ascii ? platform::ascii_lower(path) : platform::unicode_lower(path);
  // A path never runs across two blocks, so that each is one piece.
  if (blocks_.empty() || blocks_.back().size() + lowered.size() > kBlock) {
    blocks_.emplace_back().reserve(kBlock);
  }
  std::string& block = blocks_.back();
  pieces_.push_back(piece((blocks_.size() - 1) * kBlock + block.size(), lowered.size()));
  block += lowered;
}

std::string_view PathClashes::text_of(std::uint64_t handle) const {
  const std::size_t offset = offset_of(handle);
  return std::string_view(blocks_[offset / kBlock]).substr(offset % kBlock, length_of(handle));
}

std::optional<PathClashes::Clash> PathClashes::first_clash() const {
  const auto text_of = [this](std::uint64_t handle) { return this->text_of(handle); };
  base::HandleSet files(text_of, pieces_.size());
  // Most builds have far fewer folders than files.
  base::HandleSet folders(text_of, pieces_.size() / 8);
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (files.insert(pieces_[i]) != 0) return Clash{i, "duplicate (ignoring case)"};
    const std::string_view path = text_of(pieces_[i]);
    // Deepest folder first: one already recorded has its parents recorded
    // too, so files of one folder cost one lookup each.
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      if (folders.insert(piece(offset_of(pieces_[i]), slash)) != 0) break;
    }
  }
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (folders.find(text_of(pieces_[i])) != 0) return Clash{i, "both a file and a directory"};
  }
  return std::nullopt;
}

}  // namespace manifest::detail
