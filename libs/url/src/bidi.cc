/*
 * Sorts code points into bidi classes by a table of ranges and tests one label at a time. has_rtl
 * reports whether a label holds a right-to-left class; passes_bidi_rule judges a label by its
 * first character, by its last one that is not a mark, and by a scan of every character between.
 */
#include "bidi.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace url::detail {

namespace {

enum class B : std::uint8_t { L, R, AL, AN, EN, ES, CS, ET, ON, BN, NSM, Other };

struct Range {
  char32_t start;
  B bidi_class;
};

constexpr Range kRanges[] = {
#include "bidi_table.inc"
};

B class_of(char32_t c) {
  // The table must be sorted by start. The search finds the first range that begins after c, so
  // the one before it holds c; a range has no end of its own and runs up to the next start.
  const auto after = std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                                      [](char32_t v, const Range& r) { return v < r.start; });
  if (after == std::begin(kRanges)) return B::Other;
  return std::prev(after)->bidi_class;
}

bool is_any(B b, std::initializer_list<B> set) {
  return std::find(set.begin(), set.end(), b) != set.end();
}

}  // namespace

bool has_rtl(const std::vector<char32_t>& label) {
  return std::any_of(label.begin(), label.end(), [](char32_t c) {
    const B b = class_of(c);
    return b == B::R || b == B::AL || b == B::AN;
  });
}

bool passes_bidi_rule(const std::vector<char32_t>& label) {
  if (label.empty()) return true;
  const B first = class_of(label.front());
  if (!is_any(first, {B::L, B::R, B::AL})) return false;  // 1
  const bool rtl = first != B::L;

  // The last character that is not a non-spacing mark.
  auto last = label.rbegin();
  while (last != label.rend() && class_of(*last) == B::NSM) ++last;
  if (last == label.rend()) return false;
  const B end = class_of(*last);

  bool has_en = false;
  bool has_an = false;
  for (const char32_t c : label) {
    const B b = class_of(c);
    has_en = has_en || b == B::EN;
    has_an = has_an || b == B::AN;
    if (rtl && !is_any(b, {B::R, B::AL, B::AN, B::EN, B::ES, B::CS, B::ET, B::ON, B::BN, B::NSM})) {
      return false;  // 2
    }
    if (!rtl && !is_any(b, {B::L, B::EN, B::ES, B::CS, B::ET, B::ON, B::BN, B::NSM})) {
      return false;  // 5
    }
  }
  if (rtl) {
    if (!is_any(end, {B::R, B::AL, B::EN, B::AN})) return false;  // 3
    // European and Arabic digits may each end a right-to-left label, but not both occur in it.
    if (has_en && has_an) return false;                           // 4
    return true;
  }
  return is_any(end, {B::L, B::EN});  // 6
}

}  // namespace url::detail
