#pragma once

// A set of handles to texts held elsewhere (an entry of a list, a piece of
// a buffer), for sets of hundreds of thousands of texts: open addressing,
// one word per slot (64 bits unless `Word` is smaller: a set of positions
// in a list fits 32), at most half the slots in use. A handle is any
// nonzero word; `text_of` gives the text it stands for, which is what the
// set compares.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// How full the slots may get before they double: half keeps every search
// short; seven eighths takes half the memory or less for a set whose size
// is known ahead and that is searched far more often than it misses.
enum class SlotFill { Half, SevenEighths };

template <typename TextOf, typename Word = std::uint64_t>
class HandleSet {
 public:
  explicit HandleSet(TextOf text_of, std::size_t expected = 0, SlotFill fill = SlotFill::Half)
      : text_of_(std::move(text_of)), fill_(fill) {
    std::size_t size = 16;
    while (!room_for(expected, size)) size *= 2;
    slots_.assign(size, 0);
  }

  // The handle of an equal text, or 0 when there is none.
  std::uint64_t find(std::string_view text) const { return slots_[slot_of(text)]; }

  // Adds `handle` unless an equal text is in the set: then that one's
  // handle is returned, else 0.
  std::uint64_t insert(std::uint64_t handle) {
    if (!room_for(count_ + 1, slots_.size())) grow();
    Word& slot = slots_[slot_of(text_of_(handle))];
    if (slot != 0) return slot;
    slot = static_cast<Word>(handle);
    ++count_;
    return 0;
  }

 private:
  bool room_for(std::size_t count, std::size_t size) const {
    return fill_ == SlotFill::Half ? count * 2 <= size : count * 8 <= size * 7;
  }

  // The slot holding `text`, or the empty one where it would go.
  std::size_t slot_of(std::string_view text) const {
    const std::size_t mask = slots_.size() - 1;
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::size_t at = hash & mask;
    while (slots_[at] != 0 && text_of_(slots_[at]) != text) at = (at + 1) & mask;
    return at;
  }

  void grow() {
    std::vector<Word> old(slots_.size() * 2, 0);
    old.swap(slots_);
    for (Word handle : old) {
      if (handle != 0) slots_[slot_of(text_of_(handle))] = handle;
    }
  }

  TextOf text_of_;
  SlotFill fill_;
  std::vector<Word> slots_;
  std::size_t count_ = 0;
};

}  // namespace base
