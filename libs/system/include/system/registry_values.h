#pragma once

// How raw registry data becomes the launcher's values, shared by every
// implementation of Registry so that each reads a value the same way.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::system {

// Value type codes.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegDwordBigEndian = 5;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

// UTF-8 text as UTF-16 code units with one terminating NUL; bytes that are
// not UTF-8 become U+FFFD.
std::u16string to_wide(std::string_view text);

// UTF-16 to UTF-8, each unpaired surrogate as U+FFFD.
std::string from_wide_lossy(std::u16string_view units);

// UTF-16 to UTF-8, or none when a surrogate is unpaired.
std::optional<std::string> from_wide_strict(std::u16string_view units);

// The text of a string value: little-endian UTF-16 (an odd last byte
// ignored), every trailing NUL removed, and for REG_MULTI_SZ the remaining
// NULs as line feeds. None for any type but REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ.
std::optional<std::string> decode_string(std::uint32_t type, std::string_view data);

// The number of a REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN of
// exactly four bytes; none otherwise.
std::optional<std::uint32_t> decode_dword(std::uint32_t type, std::string_view data);

// The data of a REG_SZ: the text's UTF-16 units and one NUL, little-endian.
std::string encode_string(std::string_view text);

// One step of a subkey enumeration: the system's answer at an index and,
// on success, the name it gave.
struct EnumStep {
  std::uint32_t code = 0;  // 0 for success
  std::u16string name;
};

// At most this many names are returned, and at most this many indexes are
// tried: an error that repeats at every index must not keep a thread
// asking the system four billion times.
inline constexpr std::size_t kMaxSubkeys = 64;
inline constexpr std::uint32_t kMaxSubkeyIndexes = 4096;

// Asks `at` for index 0, 1, 2 and so on. "No more items" and any error
// other than "more data" (a name longer than the buffer) end the walk; a
// name too long and a name that is not valid UTF-16 are skipped and do not
// count.
std::vector<std::string> collect_subkeys(const std::function<EnumStep(std::uint32_t)>& at);

}  // namespace qn::system
