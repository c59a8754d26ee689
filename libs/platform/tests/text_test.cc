/*
 * Pins down the text helpers, mostly with tables of inputs and expected outputs: UTF-8 checking
 * and decoding, white space, quoting, lower-casing, compatibility forms, hex and percent escapes.
 * The tests share only the constant kFffd, so they can run in any order. Non-ASCII text is mostly
 * written as escaped bytes, which also allows ill-formed input. Where the next character is itself
 * a hex digit, the literal is split, because a \x escape takes in as many hex digits as follow it.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace platform {
namespace {

// One input with the answers of both the validator and the lossy decoder. In the valid rows
// `lossy` equals `bytes`, since decoding must not alter well-formed text. The texts are
// std::string rather than const char* so that a row can hold a nul.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
};

// U+FFFD in UTF-8, the mark that lossy decoding puts in place of ill-formed bytes. As a
// std::string it lets the table join literals with +.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, ValidationAndLossyDecoding) {
  const Utf8Case cases[] = {
      {"empty", "", true, ""},
      {"ascii", "abc", true, "abc"},
      {"two bytes", "\xC3\xA9", true, "\xC3\xA9"},
      {"three bytes", "\xE2\x82\xAC", true, "\xE2\x82\xAC"},
      {"four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"nul is valid", std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"lone continuation", "a\x80z", false, "a" + kFffd + "z"},
      {"overlong slash", "\xC0\xAF", false, kFffd + kFffd},
      {"overlong nul", "\xC0\x80", false, kFffd + kFffd},
      {"overlong three bytes", "\xE0\x80\xAF", false, kFffd + kFffd + kFffd},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false, kFffd + kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", false, kFffd + kFffd + kFffd},
      {"low surrogate", "\xED\xBF\xBF", false, kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},
      {"F5 lead", "\xF5\x80", false, kFffd + kFffd},
      {"FF byte", "\xFF", false, kFffd},
      {"truncated three bytes", "\xE2\x82", false, kFffd},
      {"truncated then ascii", "\xE2\x82z", false, kFffd + "z"},
      {"truncated four bytes", "\xF0\x9F\x98", false, kFffd},
      {"two leads", "\xC3\xC3\xA9", false, kFffd + "\xC3\xA9"},
      // Long ASCII runs are checked eight bytes at a time.
      {"long ascii", "abcdefghijklmnopq", true, "abcdefghijklmnopq"},
      {"bad byte after a block", "abcdefgh\xFF", false, "abcdefgh" + kFffd},
      {"bad byte inside a block", "abcdefg\x80ijklmnop", false, "abcdefg" + kFffd + "ijklmnop"},
      {"truncated after blocks", "abcdefghijklmnop\xE2\x82", false, "abcdefghijklmnop" + kFffd},
      {"sequence between blocks", "abcdefgh\xC3\xA9ijklmnop", true, "abcdefgh\xC3\xA9ijklmnop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    // One mark stands for the longest run of bytes that could still have begun a valid sequence.
    // E2 82 is such a run and gives one mark, while E0 80 AF gives three, because 80 may not
    // follow E0 and neither 80 nor AF can start a sequence.
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
  }
}

TEST(Utf8, NextCodePointAdvancesPastMaximalPrefix) {
  // Split before the A, which would otherwise be read as a further digit of \x82.
  const std::string text =
      "\xE2\x82"
      "A\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  EXPECT_EQ(next_code_point(text, pos), kReplacementCharacter);
  // Both bytes of the cut-off sequence go in one step, and the A that broke it is left for the
  // next call. Stopping after one byte would yield a second replacement for the same error.
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(next_code_point(text, pos), U'A');
  EXPECT_EQ(next_code_point(text, pos), U'\U0001F600');
  // 2 bytes of the broken sequence, 1 for the A and 4 for the emoji end at 7.
  EXPECT_EQ(pos, text.size());
}

TEST(Utf8, DecodeTellsIllFormedBytesFromAReplacementCharacter) {
  // Four pieces: a cut-off sequence of 2 bytes, a real U+FFFD of 3, the byte C0 that can start
  // nothing, and z. The position therefore goes 2, 5, 6, 7. Only the real U+FFFD comes back as a
  // value; the ill-formed pieces give nullopt, a difference next_code_point does not show.
  const std::string text = "\xE2\x82" + kFffd + "\xC0z";
  std::size_t pos = 0;
  EXPECT_EQ(decode_code_point(text, pos), std::nullopt);
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(decode_code_point(text, pos), kReplacementCharacter);
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(decode_code_point(text, pos), std::nullopt);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(decode_code_point(text, pos), U'z');
  EXPECT_EQ(pos, text.size());
}

TEST(Utf8, AppendWritesReplacementForSurrogatesAndOutOfRange) {
  std::string out;
  append_utf8(out, 0xE9);
  // The first surrogate and, below, the first value past Unicode each become U+FFFD, so the output
  // stays valid UTF-8. The last code point, 0x10FFFF, is still written as its own four bytes.
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  append_utf8(out, 0x10FFFF);
  EXPECT_EQ(out, "\xC3\xA9" + kFffd + kFffd + "\xF4\x8F\xBF\xBF");
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  a b \t\r\n", "a b"},
      {"\xC2\xA0x\xC2\xA0", "x"},          // U+00A0 no-break space
      {"\xE2\x80\x83x\xE3\x80\x80", "x"},  // U+2003 em space, U+3000
      {"\xC2\x85x\xE2\x80\xA8", "x"},      // U+0085, U+2028
      {"\x0B\x0Cx", "x"},                  // vertical tab, form feed
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B is not White_Space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // nor is the BOM
      {"\x1Cx", "\x1Cx"},                  // nor the file separator isspace knows
      {"\xC2 x", "\xC2 x"},                // a bad byte stops the trim
      {"x \xA0", "x \xA0"},                // a lone continuation is not U+00A0
      {"\xE3\x80\x80", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Trimming goes by whole code points and stops at the first one that is not white space. In "x
    // \xA0" the stray last byte is no white space, so the space before it stays too.
    EXPECT_EQ(trim_white_space(c.in), c.out);
  }
  // The one-sided forms must leave the other end alone.
  EXPECT_EQ(trim_white_space_start("  a  "), "a  ");
  EXPECT_EQ(trim_white_space_end("  a  "), "  a");
}

TEST(WhiteSpace, PropertyAndSearch) {
  // Several values are the edges of ranges: 0x09 to 0x0D and 0x2000 to 0x200A are white space,
  // while the neighbours 0x08, 0x0E and 0x200B in the second list are not.
  for (char32_t cp : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                      0x205F, 0x3000}) {
    // The cast is needed because C++20 deletes the output of char32_t to a narrow stream.
    EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {0x08, 0x0E, 0x1C, 0x200B, 0x180E, 0xFEFF, 0x41}) {
    EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  // The em space takes three bytes, none of which is white space by itself, so the search has to
  // decode the text.
  EXPECT_TRUE(contains_white_space("https://a.example/\xE2\x80\x83"));
  EXPECT_FALSE(contains_white_space("https://a.example/x"));
}

TEST(DebugQuoted, EscapesAsErrorMessagesShowThem) {
  // The expected texts are escaped twice, once for C++ and once by the function: "\"a\\nb\""
  // stands for six characters, the quotes included.
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"pre-alpha", "\"pre-alpha\""},
      {"a\nb", "\"a\\nb\""},
      {"tab\there\r", "\"tab\\there\\r\""},
      {std::string("nul\0", 4), "\"nul\\0\""},
      {"quote\" back\\slash", "\"quote\\\" back\\\\slash\""},
      {"it's", "\"it's\""},
      {"\x01\x1B\x7F", "\"\\u{1}\\u{1b}\\u{7f}\""},
      {"\xC2\x9F", "\"\\u{9f}\""},  // C1 control
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji is printable
      {"a\xC2\xA0"
       "b",
       "\"a\\u{a0}b\""},                       // no-break space
      {"\xE3\x80\x80", "\"\\u{3000}\""},       // ideographic space
      {"\xE2\x80\x8B", "\"\\u{200b}\""},       // zero width space (format)
      {"\xEF\xBB\xBF", "\"\\u{feff}\""},       // byte-order mark
      {"\xE2\x80\xA8", "\"\\u{2028}\""},       // line separator
      {"e\xCC\x81", "\"e\\u{301}\""},          // combining acute accent
      {"\xEE\x80\x80", "\"\\u{e000}\""},       // private use
      {"\xF3\xA0\x80\x81", "\"\\u{e0001}\""},  // language tag
      {"\xCD\xB8", "\"\\u{378}\""},            // unassigned
      {"bad\xFF", "\"bad\\xFF\""},
      {"\xE2\x82"
       "x",
       "\"\\xE2\\x82x\""},
      {"", "\"\""},
      // What joins the character in front is escaped by Grapheme_Extend, not
      // by general category: two spacing marks (Mc) are, a third is not, and
      // so is the halfwidth voiced sound mark (a modifier letter).
      {"\xE3\x80\xAE", "\"\\u{302e}\""},
      {"\xE0\xA6\x95\xE0\xA6\xBE", "\"\xE0\xA6\x95\\u{9be}\""},
      {"\xE0\xA4\x83", "\"\xE0\xA4\x83\""},
      {"\xEF\xBD\xB6\xEF\xBE\x9E", "\"\xEF\xBD\xB6\\u{ff9e}\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(debug_quoted(c.in), c.out);
  }
}

TEST(UnicodeLower, FullLowerCasing) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Game.EXE", "game.exe"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                // ÉTÉ
      {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80"},  // МИР
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},                  // ΟΣ: final sigma
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},                  // ΣΟ
      {"\xCE\xA3", "\xCF\x83"},                                  // a lone Σ
      {"\xCE\x9F\xCE\xA3/x", "\xCE\xBF\xCF\x82/x"},
      {"\xE2\x84\xAA", "k"},  // Kelvin sign
      {"A\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Casing depends on context and can change the length. A capital sigma becomes CF 82 when a
    // letter stands before it and none follows, even with "/x" behind it, and CF 83 otherwise.
    // U+0130 grows from two bytes to three, an i and a combining dot. An ill-formed byte comes out
    // as U+FFFD.
    EXPECT_EQ(unicode_lower(c.in), c.out);
  }
  // The ASCII form leaves the bytes of É as they are, where unicode_lower turns them into é.
  EXPECT_EQ(ascii_lower("AbC\xC3\x89"), "abc\xC3\x89");
}

TEST(UnicodeText, TheCompatibilityFormOfOneCodePoint) {
  // A character without a compatibility form gives itself, so nullopt is kept for values that are
  // not characters at all. The result is a string because one code point can give several, as
  // U+2025 gives two full stops.
  const std::pair<char32_t, std::optional<std::string>> cases[] = {
      {0xFF0E, "."},                  // fullwidth full stop
      {0x2024, "."},                  // one dot leader
      {0x2025, ".."},                 // two dot leader
      {0xFF0F, "/"},                  // fullwidth solidus
      {0xFF3C, "\\"},                 // fullwidth reverse solidus
      {0xFF21, "A"},                  // fullwidth A
      {0x00E9, "\xC3\xA9"},           // é stays
      {0x2126, "\xCE\xA9"},           // the ohm sign is omega
      {0x1F3AE, "\xF0\x9F\x8E\xAE"},  // a game controller stays
      {0xD800, std::nullopt},         // a surrogate
      {0x110000, std::nullopt},       // beyond Unicode
  };
  for (const auto& [code_point, form] : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(code_point));
    EXPECT_EQ(compatibility_form(code_point), form);
  }
}

TEST(HexDigits, BothCasesAndNothingElse) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  // The characters just outside the digit ranges: '/' and ':' around 0-9, '@' before A, '`' before
  // a, and g and G after f and F. '\xFF' is negative where char is signed, so it also covers a
  // value below zero.
  for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xFF'}) {
    EXPECT_EQ(hex_digit_value(c), -1) << static_cast<int>(c);
  }
}

TEST(AsciiCase, EqualsIgnoringAsciiCaseOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"Content-Type", "content-type", true},
      {"CON", "con", true},
      {"%2E", "%2e", true},
      {"abc", "abcd", false},
      {"abc", "abd", false},
      // Only A-Z fold: '@' and '`', '[' and '{' sit one case apart and stay apart.
      {"@", "`", false},
      {"[", "{", false},
      // Bytes above 0x7F stand for themselves: no Unicode case rule applies.
      {"\xC3\x89", "\xC3\xA9", false},
      {"\xC3\x89", "\xC3\x89", true},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
      {std::string_view("a\0b", 3), "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Asked both ways round, since a comparison led by the length of one side could take "abc" and
    // "abcd" as equal in one order only.
    EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Hex, EncodesEveryByteAsTwoDigits) {
  struct Case {
    std::string bytes;
    std::string lower;
    std::string upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {std::string("\0", 1), "00", "00"},
      {"\x01\xAB", "01ab", "01AB"},
      {"\x0F\xF0\xFF", "0ff0ff", "0FF0FF"},
      {"az", "617a", "617A"},
  };
  for (const auto& c : cases) {
    // Without a second argument the digits are lower case.
    EXPECT_EQ(hex_encode(c.bytes), c.lower);
    EXPECT_EQ(hex_encode(c.bytes, HexCase::Upper), c.upper);
  }
  // Raw bytes are accepted as well as text, and each keeps its leading zero: 0x07 gives "07".
  const std::uint8_t key_id[] = {0xDE, 0xAD, 0x00, 0x07};
  EXPECT_EQ(hex_encode(key_id), "dead0007");
  // Appending keeps what is already there, so a caller can put its own prefix in front.
  std::string out = "\\u00";
  append_hex(out, std::string_view("\x1F"));
  EXPECT_EQ(out, "\\u001f");
  // Numbers go without leading zeros.
  for (const auto& [value, lower, upper] :
       {std::tuple{0u, "0", "0"}, std::tuple{0xFu, "f", "F"}, std::tuple{0x10u, "10", "10"},
        std::tuple{0x2001u, "2001", "2001"}, std::tuple{0xFFFFFFFFu, "ffffffff", "FFFFFFFF"}}) {
    std::string text;
    // Unlike the encoding of bytes, 0xF gives one digit here; zero still gives "0", not an empty
    // text.
    append_hex_number(text, value);
    EXPECT_EQ(text, lower);
    // The next call appends, so the lower-case digits have to go first.
    text.clear();
    append_hex_number(text, value, HexCase::Upper);
    EXPECT_EQ(text, upper);
  }
}

TEST(PercentDecode, DecodesOnlyAPercentThatTwoHexDigitsFollow) {
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain/path", "plain/path"},
      {"%70air", "pair"},
      {"%2e%2E", ".."},
      {"a%20b", "a b"},
      {"%00", std::string("\0", 1)},
      {"%ff%C3%A9", "\xFF\xC3\xA9"},
      // Decoded once: the "%" that "%25" gives starts no second escape.
      {"%2541", "%41"},
      {"%", "%"},
      {"%4", "%4"},
      {"%4g", "%4g"},
      {"%g4", "%g4"},
      {"100%", "100%"},
      {"%%41", "%A"},
  };
  // A percent sign without two hex digits behind it stays, and reading goes on at the very next
  // character: in "%%41" the first sign is kept and the second starts the escape, giving "%A". The
  // result is plain bytes, so %ff comes out as FF although that is not valid UTF-8, and %00 gives
  // a nul.
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace platform
