#pragma once

// A log holds a name in more spellings than the one it was written in: a
// path inside a file URL percent-encodes it ("j%C3%B6hn"), a JSON string
// escapes it ("\u00f6", "\/"), a JSON string inside another escapes it
// again ("\\\/"), a query inside a query encodes it twice ("%252F"), and a
// system that writes decomposed text spells "ö" as "o" and a combining
// diaeresis. A reading is the text as a program that undoes one such
// spelling sees it, with the place in the text that each of its bytes
// comes from, so that what is found in the reading can be removed from the
// text as written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::system::detail {

// A reading holds only the lines that its step changed, each ending in a
// line feed, so that what was read already is not read again: no escape
// and no composed character reaches over a line feed.
struct TextReading {
  std::string text;
  // For each byte of `text`, where the bytes that gave it begin in the text
  // first read; then one more, the end of that text. Never decreasing: each
  // byte or escape of the text first read gives one run of bytes here, and
  // a line feed that ends a line read from one without it comes from where
  // that line ends.
  std::vector<std::size_t> origin;

  // The part of the text first read that gave text[start, end), end > start.
  std::size_t source_start(std::size_t start) const { return origin[start]; }
  std::size_t source_end(std::size_t end) const;
};

// The text with its percent escapes ("%2F") and JSON escapes ("\/", "\\",
// "\"", "\b", "\f", "\n", "\r", "\t", "\u00f6" and surrogate pairs) undone,
// all in one pass, so that each pass undoes one level of nesting; bytes
// that are then no UTF-8 become U+FFFD. The lines that hold an escape;
// nothing when none does.
std::optional<TextReading> read_decoded(std::string_view written);
std::optional<TextReading> read_decoded(const TextReading& from);

// The lines of the text that are not in the composed form (NFC), composed.
// Nothing when every line is in that form already, and for a text too long
// for the normaliser (2 GiB).
std::optional<TextReading> read_composed(std::string_view written);
std::optional<TextReading> read_composed(const TextReading& from);

// `text`, which is UTF-8, in the composed form (NFC); the text itself when
// it cannot be composed.
std::string composed(std::string_view text);

}  // namespace qn::system::detail
