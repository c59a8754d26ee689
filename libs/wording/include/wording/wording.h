#pragma once

// The launcher's wording: every text the player sees, looked up by key in the
// one English table carried inside the program. Lookups never fail; a key the
// table lacks shows as the key itself, which keeps a missing text visible to
// testers instead of blanking a button.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wording {

// One placeholder fill: "{name}" in the text becomes value.
using Fill = std::pair<std::string_view, std::string_view>;

// The whole table as compact JSON, members in ascending byte order of their
// keys: what the page receives to word its own labels.
std::string table_json();

// The key's text, or the key itself when the table has no such key.
std::string text(std::string_view key);

// text(key) with each fill applied in order; a later fill also sees what an
// earlier fill inserted. Placeholders no fill names stay as they are.
std::string text_with(std::string_view key, const std::vector<Fill>& fills);

// The filling of text_with on any text: every "{name}" of each fill in turn,
// left to right; what a fill inserts is not searched again by that same fill.
std::string fill_placeholders(std::string text, const std::vector<Fill>& fills);

// A byte count in the table's units, in steps of 1024: "1023 B", "1.5 KB",
// "10 MB", "2048 GB".
std::string format_size(std::uint64_t bytes);

// Time left in the table's units: "59 s", "2 min", "2 h 1 min". Zero seconds
// reads as one, so a nearly finished download never claims to be done.
std::string format_eta(std::uint64_t seconds);

}  // namespace wording
