#pragma once

// The bodies of the character classes that the launcher's patterns mean by
// "\s" and by a word character, in the class syntax of RE2 (whose own \s,
// \w and \b know only ASCII). Written once so that the news cleaning's word
// boundaries and the log redaction's agree on every character.

#include <string_view>

namespace platform {

// Unicode White_Space, the set is_white_space() tells.
inline constexpr std::string_view kWhiteSpaceClass =
    R"(\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

// Unicode's word characters: letters, marks, decimal digits, letter numbers,
// connector punctuation, the two joiners, and the letter-like symbols that
// are Alphabetic though their category is So (the circled and squared Latin
// letters).
inline constexpr std::string_view kWordClass =
    R"(\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}\x{200C}\x{200D}\x{24B6}-\x{24E9}\x{1F130}-\x{1F149})"
    R"(\x{1F150}-\x{1F169}\x{1F170}-\x{1F189})";

}  // namespace platform
