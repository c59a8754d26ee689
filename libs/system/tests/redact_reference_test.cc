// The one-pass redaction against the first one, kept in redact_reference.cc,
// on generated logs and long runs made to sit on piece ends. The texts leave
// out what the two were meant to treat differently: values in quotes that
// hold more than the key rule's value, cookie and authorization headers, the
// circled letters before a boundary and home folders.

#include "redact_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testsupport/map_environment.h"
#include "system/redact.h"

namespace qn::system {
namespace {

using Vars = std::map<std::string, std::string>;

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::size_t below(std::size_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::size_t>(state_ % n);
  }

 private:
  std::uint64_t state_;
};

// Bits of logs and of secrets. "cookie" comes only where no header can be
// made of it, "authorization" only inside a longer key, a double quote only
// around a value the key rule takes whole, and no single quote.
const std::vector<std::string_view>& fragments(bool quotes) {
  static const std::vector<std::string_view> plain = {"session",
                                                      "Token",
                                                      "token",
                                                      "launchcode",
                                                      "LAUNCH_CODE",
                                                      "device_code",
                                                      "password",
                                                      "passwd",
                                                      "secret",
                                                      "xauthorization",
                                                      "cookie=",
                                                      "cookie_jar",
                                                      "xcookie",
                                                      "bearer",
                                                      "BeArEr",
                                                      "eyJ",
                                                      "eyJhbGci",
                                                      ".",
                                                      ".",
                                                      "-",
                                                      "_",
                                                      "=",
                                                      "=",
                                                      ":",
                                                      ":",
                                                      " ",
                                                      " ",
                                                      "  ",
                                                      "\t",
                                                      "\n",
                                                      "\n",
                                                      "\n",
                                                      "\r\n",
                                                      "\n\n",
                                                      "&",
                                                      ",",
                                                      ";",
                                                      "@",
                                                      "mail.example.com",
                                                      "a",
                                                      "b7",
                                                      "x.y~z+/=",
                                                      "C:\\Users\\",
                                                      "d:/users/",
                                                      "\\",
                                                      "/",
                                                      "[",
                                                      "]",
                                                      "jane",
                                                      "Jane Doe",
                                                      "\xC3\xA9",
                                                      "\xC5\xBF",
                                                      "\xE2\x84\xAA",
                                                      "\xC2\xA0",
                                                      "\xE2\x80\xA8",
                                                      "\xC2\x85",
                                                      "\xFF",
                                                      "\xE2\x82",
                                                      "player",
                                                      "PLAYER",
                                                      "desk-7",
                                                      "DESK-7",
                                                      "%",
                                                      "+",
                                                      "(",
                                                      ")",
                                                      "x",
                                                      "abc123",
                                                      "2026-12-16T10:00:00Z ",
                                                      "launcher 0.1.1 started",
                                                      "play pre-alpha: started",
                                                      "\xD0\x96\xD0\xB8"};
  static const std::vector<std::string_view> quoted = [] {
    std::vector<std::string_view> all = plain;
    for (std::string_view q : {R"("hunter2")", R"("a=b")", R"("x.y")", R"("password")",
                               R"("token")", R"("Bearer")", R"("7")"}) {
      all.push_back(q);
    }
    return all;
  }();
  return quotes ? quoted : plain;
}

std::string generated_log(std::uint64_t seed, std::size_t bytes, bool quotes) {
  Generator g(seed);
  const auto& parts = fragments(quotes);
  std::string text;
  while (text.size() < bytes) {
    const std::string_view part = parts[g.below(parts.size())];
    // Now and then a long run of one part, the kind that sits across a
    // piece end.
    const std::size_t times = g.below(40) == 0 ? 1 + g.below(400) : 1;
    for (std::size_t i = 0; i < times; ++i) text += part;
  }
  return text;
}

const platform::MapEnvironment kEnvironments[] = {
    platform::MapEnvironment(Vars{{"USERNAME", "player"}, {"COMPUTERNAME", "desk-7"}}),
    platform::MapEnvironment(Vars{{"USERNAME", " Jane Doe "}, {"COMPUTERNAME", "x.y~z"}}),
    // A name over two lines: the text goes as one piece.
    platform::MapEnvironment(Vars{{"USERNAME", "jane\nDoe"}, {"COMPUTERNAME", "pc"}}),
};

TEST(RedactionAgainstTheFirstOne, GeneratedLogsComeOutTheSameInPiecesOfAnySize) {
  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    const std::string text = generated_log(seed, std::size_t{24} * 1024, seed % 2 == 0);
    for (const platform::MapEnvironment& env : kEnvironments) {
      const std::string expected = reference::redact(text, env);
      for (std::size_t piece : {1, 5, 64, 4096}) {
        ASSERT_EQ(detail::redact(text, env, piece), expected)
            << "seed " << seed << ", pieces of " << piece;
      }
    }
  }
}

TEST(RedactionAgainstTheFirstOne, ALongLogComesOutTheSame) {
  const std::string text = generated_log(99, std::size_t{1536} * 1024, true);
  EXPECT_EQ(redact(text, kEnvironments[0]), reference::redact(text, kEnvironments[0]));
}

TEST(RedactionAgainstTheFirstOne, KeysBeforeALineFeedMeetTheirValuesAfterIt) {
  const platform::MapEnvironment& env = kEnvironments[0];
  for (std::string_view text :
       {"a token\n= x\nb", "token \r\n \t: x", "password:\n\n x", "bearer\n x", "BEARER \r\nx",
        "launch_code=\n\"x\"", "token\nnext\n=x", "session\xC2\xA0\n=x", "\u017Fession\n=x"}) {
    for (std::size_t piece : {1, 2, 3}) {
      EXPECT_EQ(detail::redact(text, env, piece), reference::redact(text, env)) << text;
    }
  }
}

}  // namespace
}  // namespace qn::system
