#pragma once

// Text helpers shared by every library: UTF-8 checks and repair, Unicode
// white-space trimming, the quoted "debug" form that error messages use
// to show a text the launcher did not write itself, ASCII case folding,
// hexadecimal digits and percent-decoding.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The replacement character that lossy decoding puts in place of bytes that
// are not UTF-8.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed part replaced by U+FFFD. Each maximal prefix
// of a would-be sequence becomes one replacement character, the way browsers
// and most languages repair text, so "\xE2\x82" gives one U+FFFD and
// "\xC0\x80" gives two.
std::string utf8_lossy(std::string_view bytes);

// The same repair appended to `out`, for a caller that reuses its buffer.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// Decodes the code point starting at `bytes[pos]` and advances `pos` past it.
// An ill-formed part yields U+FFFD and advances past that maximal prefix.
// `pos` must be below bytes.size().
char32_t next_code_point(std::string_view bytes, std::size_t& pos);

// The same step for callers that must tell ill-formed bytes from a U+FFFD
// that stands in the text: nothing for them, `pos` past the maximal prefix
// all the same.
std::optional<char32_t> decode_code_point(std::string_view bytes, std::size_t& pos);

// Appends `code_point` encoded as UTF-8. Surrogates and values above
// U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The characters Unicode gives the White_Space property: tab to carriage
// return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000. Narrower than what std::isspace knows of in
// no locale, and wider than ASCII.
bool is_white_space(char32_t code_point);

// True when `text` holds any White_Space character.
bool contains_white_space(std::string_view text);

// `text` without leading and/or trailing White_Space. Ill-formed bytes are
// never white space and stop the trim.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// The quoted form of `text` that error messages show:
//   - the text between double quotes;
//   - backslash, double quote, tab, carriage return, line feed and NUL as
//     \\, \", \t, \r, \n and \0;
//   - every other character that is not printable (controls, format
//     characters, separators other than the space, private-use characters,
//     unassigned code points) and every character that extends the one
//     before it (Grapheme_Extend: combining marks and a few spacing marks)
//     as \u{hex} with lower-case hexadecimal digits and no leading zeros, so
//     that none hides on the character in front;
//   - bytes that are not UTF-8 as \x with two upper-case hex digits;
//   - everything else (letters of any script, the space) as it stands.
// So debug_quoted("a\nb") is "\"a\\nb\"" and debug_quoted("\x7f") is
// "\"\\u{7f}\"".
std::string debug_quoted(std::string_view text);

// True when debug_quoted writes `code_point` as it stands.
bool is_printable(char32_t code_point);

// True for the characters with the Unicode property Grapheme_Extend: the
// combining marks (Mn, Me) and the few others that join the character in
// front, such as the spacing mark U+302E.
bool is_grapheme_extend(char32_t code_point);

// Full Unicode lower-casing of `text` (U+0130 becomes "i\u0307"); bytes that
// are not UTF-8 become U+FFFD first.
std::string unicode_lower(std::string_view text);

// The compatibility form (NFKC) of one code point, as UTF-8: the fullwidth
// full stop U+FF0E and the one dot leader U+2024 become ".". Nothing for a
// value that is no Unicode scalar value.
std::optional<std::string> compatibility_form(char32_t code_point);

// ASCII-only lower-casing, for names that are ASCII by their format.
std::string ascii_lower(std::string_view text);

// True when `a` and `b` are equal once their ASCII letters are lower-cased:
// header names, schemes, device names. Bytes above 0x7F compare as they
// stand, so no locale and no Unicode case rule ever decides.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class HexCase { Lower, Upper };

// Appends each byte of `bytes` as two hexadecimal digits, high digit first,
// in the order the bytes stand.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes,
                HexCase letters = HexCase::Lower);
void append_hex(std::string& out, std::string_view bytes, HexCase letters = HexCase::Lower);

// Appends `value` in hexadecimal without leading zeros (0 is "0"), the way
// the debug form and IPv6 addresses write numbers.
void append_hex_number(std::string& out, std::uint32_t value, HexCase letters = HexCase::Lower);

// The same as a new text: hex_encode("\x01\xAB") is "01ab".
std::string hex_encode(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower);
std::string hex_encode(std::string_view bytes, HexCase letters = HexCase::Lower);

// `text` with every "%" that two hexadecimal digits follow replaced by the
// byte they give; any other "%" stays as it stands. One pass, so "%2541"
// gives "%41". The result need not be UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace platform
