#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qn::system {

// The end of a text file, at most `max_bytes` of it (more only when the
// file grows while it is read), decoded as UTF-8 with U+FFFD for what is
// not. A file that was cut starts after its first line feed in the part
// read, so the text begins with a whole line; with no line feed there it is
// empty. Only the tail is read, never the whole file. Every failure (no
// file, not a plain file, a read error) gives the empty text.
std::string read_tail(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace qn::system
