#include "path_clashes.h"

#include <algorithm>
#include <functional>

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

std::string lowered(std::string_view path) {
  const bool ascii = std::all_of(path.begin(), path.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? platform::ascii_lower(path) : platform::unicode_lower(path);
}

// 0 marks an empty slot; a text that hashes to it counts as 1.
std::uint64_t nonzero_hash(std::string_view text) {
  const std::uint64_t hash = std::hash<std::string_view>{}(text);
  return hash == 0 ? 1 : hash;
}

std::size_t offset_of(std::uint64_t handle) {
  return handle >> 20;
}
std::size_t length_of(std::uint64_t handle) {
  return (handle & 0xFFFFF) - 1;
}

}  // namespace

void PathClashes::add(std::string_view path) {
  const std::string text = lowered(path);
  // A path never runs across two blocks, so that each is one piece.
  if (blocks_.empty() || blocks_.back().size() + text.size() > kBlock) {
    blocks_.emplace_back().reserve(kBlock);
  }
  std::string& block = blocks_.back();
  pieces_.push_back(piece((blocks_.size() - 1) * kBlock + block.size(), text.size()));
  block += text;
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

void PossibleClashes::add(std::string_view path) {
  const std::string text = lowered(path);
  const std::uint64_t hash = nonzero_hash(text);
  // A repeat, or the folder of an earlier path.
  if (!files_.insert(hash) || folders_.contains(hash)) any_ = true;
  // Deepest folder first, each checked against the files so far; one
  // already recorded was checked with its parents when it was recorded, and
  // a later file equal to any of them is found above.
  const std::string_view view = text;
  for (std::size_t slash = view.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = view.rfind('/', slash - 1)) {
    const std::uint64_t folder = nonzero_hash(view.substr(0, slash));
    if (files_.contains(folder)) any_ = true;
    if (!folders_.insert(folder)) break;
  }
}

std::size_t PossibleClashes::Hashes::slot_of(std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  while (slots_[at] != 0 && slots_[at] != hash) at = (at + 1) & mask;
  return at;
}

bool PossibleClashes::Hashes::insert(std::uint64_t hash) {
  // Up to seven eighths in use: a hundred thousand paths fit in a MiB of
  // slots where half would take two, with a few probes more per look,
  // which costs nothing beside the reading of the text.
  if ((count_ + 1) * 8 > slots_.size() * 7) {
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    for (std::uint64_t kept : old) {
      if (kept != 0) slots_[slot_of(kept)] = kept;
    }
  }
  std::uint64_t& slot = slots_[slot_of(hash)];
  if (slot != 0) return false;
  slot = hash;
  ++count_;
  return true;
}

}  // namespace manifest::detail
