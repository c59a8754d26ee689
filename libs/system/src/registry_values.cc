/*
 * Converts between UTF-8 text and the little-endian UTF-16 data of registry values, and gathers
 * subkey names from an enumeration callback. Decoding to text runs through decode_units, whose
 * strict mode refuses unpaired surrogates while the lossy one replaces them. Value text is read
 * lossily, but subkey names strictly, since a name with a replaced unit would no longer name its
 * key.
 */
#include "system/registry_values.h"

#include "platform/text.h"
#include "system/registry.h"

namespace qn::system {
namespace {

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes `units`; with `strict`, an unpaired surrogate gives none.
std::optional<std::string> decode_units(std::u16string_view units, bool strict) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    char32_t code_point = u;
    if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      // Each surrogate carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code_point = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                   (static_cast<char32_t>(units[i + 1]) - 0xDC00);
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      if (strict) return std::nullopt;
      code_point = platform::kReplacementCharacter;
    }
    platform::append_utf8(out, code_point);
  }
  return out;
}

}  // namespace

std::u16string to_wide(std::string_view text) {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = platform::next_code_point(text, pos);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  // The terminator counts in size(), so encode_string writes it out as two zero bytes.
  out.push_back(u'\0');
  return out;
}

std::string from_wide_lossy(std::u16string_view units) {
  // Dereferencing needs no check, because only strict decoding returns none.
  return *decode_units(units, false);
}

std::optional<std::string> from_wide_strict(std::u16string_view units) {
  return decode_units(units, true);
}

std::optional<std::string> decode_string(std::uint32_t type, std::string_view data) {
  if (type != kRegSz && type != kRegExpandSz && type != kRegMultiSz) return std::nullopt;
  std::u16string units;
  units.reserve(data.size() / 2);
  // An odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                          (static_cast<unsigned char>(data[i + 1]) << 8)));
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (type == kRegMultiSz) {
    // The trailing NULs are gone by now, so those left stand between strings: "a\0b\0\0" becomes
    // "a\nb".
    for (char16_t& u : units) {
      if (u == u'\0') u = u'\n';
    }
  }
  return from_wide_lossy(units);
}

std::optional<std::uint32_t> decode_dword(std::uint32_t type, std::string_view data) {
  if (data.size() != 4 || (type != kRegDword && type != kRegDwordBigEndian)) return std::nullopt;
  std::uint32_t number = 0;
  for (int i = 0; i < 4; ++i) {
    const int at = type == kRegDword ? 3 - i : i;
    number = (number << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(at)]);
  }
  return number;
}

std::string encode_string(std::string_view text) {
  std::string data;
  for (char16_t u : to_wide(text)) {
    data.push_back(static_cast<char>(u & 0xFF));
    data.push_back(static_cast<char>(u >> 8));
  }
  return data;
}

std::vector<std::string> collect_subkeys(const std::function<EnumStep(std::uint32_t)>& at) {
  std::vector<std::string> names;
  // Skipped entries do not count toward kMaxSubkeys, so the bound on the index is what ends a run
  // of them.
  for (std::uint32_t index = 0; index < kMaxSubkeyIndexes && names.size() < kMaxSubkeys; ++index) {
    const EnumStep step = at(index);
    // This code concerns one entry only, so the next index is still tried; another nonzero code
    // ends the loop and keeps the names found so far.
    if (step.code == kErrorMoreData) continue;
    if (step.code != 0) break;
    if (auto name = from_wide_strict(step.name)) names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace qn::system
