#include "path_clashes.h"

#include <algorithm>
#include <functional>

#include "platform/text.h"

namespace manifest::detail {

namespace {

// A set of pieces of one text with open addressing: each slot holds a
// piece's offset and length in one word, 0 for an empty slot.
class PieceSet {
 public:
  PieceSet(std::string_view text, std::size_t expected) : text_(text) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    slots_.assign(size, 0);
  }

  // False when an equal piece is in the set already.
  bool insert(std::size_t offset, std::size_t length) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::uint64_t& slot = slots_[slot_of(text_.substr(offset, length))];
    if (slot != 0) return false;
    slot = pack(offset, length);
    ++count_;
    return true;
  }

  bool contains(std::string_view piece) const { return slots_[slot_of(piece)] != 0; }

 private:
  // Lengths below 2^20, offsets below 2^44: far beyond any path and any
  // manifest.
  static std::uint64_t pack(std::size_t offset, std::size_t length) {
    return (static_cast<std::uint64_t>(offset) << 20) | (static_cast<std::uint64_t>(length) + 1);
  }
  std::string_view unpack(std::uint64_t slot) const {
    return text_.substr(slot >> 20, (slot & 0xFFFFF) - 1);
  }

  // The slot holding `piece`, or the empty one where it would go.
  std::size_t slot_of(std::string_view piece) const {
    const std::size_t mask = slots_.size() - 1;
    const std::size_t hash = std::hash<std::string_view>{}(piece);
    std::size_t at = hash & mask;
    while (slots_[at] != 0 && unpack(slots_[at]) != piece) at = (at + 1) & mask;
    return at;
  }

  void grow() {
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    for (std::uint64_t slot : old) {
      if (slot != 0) slots_[slot_of(unpack(slot))] = slot;
    }
  }

  std::string_view text_;
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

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
  PieceSet files(text_, ends_.size());
  // Most builds have far fewer folders than files.
  PieceSet folders(text_, ends_.size() / 8);
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    const std::string_view path = lowered(i);
    if (!files.insert(begin, path.size())) return Clash{i, "duplicate (ignoring case)"};
    // Deepest folder first: one already recorded has its parents recorded
    // too, so files of one folder cost one lookup each.
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      if (!folders.insert(begin, slash)) break;
    }
  }
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    if (folders.contains(lowered(i))) return Clash{i, "both a file and a directory"};
  }
  return std::nullopt;
}

}  // namespace manifest::detail
