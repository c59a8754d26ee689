#include "system/redact.h"

#include <gtest/gtest.h>

#include "platform/testsupport/map_environment.h"

namespace qn::system {
namespace {

using Vars = std::map<std::string, std::string>;

// Names that occur in none of the texts below, so only the rules act.
const platform::MapEnvironment kQuiet(Vars{{"USERNAME", "zq"}, {"COMPUTERNAME", "zq"}});

TEST(RedactionRules, TheTableCases) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"login session_token=abc123 then more words",
       "login session_token=[removed] then more words"},
      {"Authorization: Bearer abc.def-ghi", "Authorization: [removed]"},
      {R"({"password": "hunter2", "x": 1})", R"({"password": "[removed]", "x": 1})"},
      {"sent BeArEr  x.y~z+/= to the server", "sent Bearer [removed] to the server"},
      {"launchCode:XYZ-1&next=1", "launchCode:[removed]&next=1"},
      {"cookie = \"a=b\"", "cookie = \"[removed]\""},
      {"jwt eyJhbGci.eyJzdWIi.c2lnbmF0dXJl end", "jwt [token removed] end"},
      {"mail player.one+x@mail.example.com now", "mail [address removed] now"},
      {"C:\\Users\\Jane Doe\\AppData\\x.log", "C:\\Users\\[user]\\AppData\\x.log"},
      {"d:/USERS/jane/logs", "d:/USERS/[user]/logs"},
      {"home is C:\\Users\\jane", "home is C:\\Users\\[user]"},
      {"home is C:\\Users\\jane and more", "home is C:\\Users\\[user] and more"},
      // No word boundary before the drive letter or the word bearer.
      {"xC:\\Users\\jane", "xC:\\Users\\jane"},
      {"abearer token1", "abearer token1"},
      {"\xC3\xA9"
       "bearer t1",
       "\xC3\xA9"
       "bearer t1"},
      {"(bearer t1)", "(Bearer [removed])"},
      // Two paths in a row: the boundary may look at the end of the match before.
      {"C:\\Users\\a\\D:\\Users\\b\\", "C:\\Users\\[user]\\D:\\Users\\[user]\\"},
      // \s is Unicode white space: a no-break space ends a value.
      {"token=abc\xC2\xA0rest", "token=[removed]\xC2\xA0rest"},
      // A quoted value goes whole, up to its closing quote or the end of
      // its line; an empty one has nothing to remove.
      {R"(launch_code: "AB CD")", R"(launch_code: "[removed]")"},
      {R"(token="a b c" next)", R"(token="[removed]" next)"},
      {R"({"password": "a \"b\", c;d&e", "x": 1})", R"({"password": "[removed]", "x": 1})"},
      {R"(Authorization: "Bearer abc def")", R"(Authorization: "[removed]")"},
      {"secret=\"cut off here\r\nnext", "secret=\"[removed]\r\nnext"},
      {R"(password="" kept)", R"(password="" kept)"},
      // A cookie header's value goes whole, to the end of its line.
      {"Cookie: a=1; b=2", "Cookie: [removed]"},
      {"< set-cookie: id=7; Path=/; HttpOnly\r\nnext", "< set-cookie: [removed]\r\nnext"},
      {R"({"Cookie": "a=1; b=2"})", R"({"Cookie": "[removed]"})"},
      // The circled and squared letters are word characters: no boundary
      // after them.
      {"\u24B6bearer abc", "\u24B6bearer abc"},
      {"\U0001F130bearer abc", "\U0001F130bearer abc"},
      {"\u24E9C:\\Users\\jane\\x", "\u24E9C:\\Users\\jane\\x"},
      {"\u2460bearer abc", "\u2460Bearer [removed]"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.in, kQuiet), c.out) << c.in;
}

// The removals beyond the rules' own matches never keep what a rule finds:
// a value whose quote is not its own, a match that runs over a line feed,
// an authorization's credential after its scheme word, a value in single
// quotes.
TEST(RedactionRules, AWholeValueNeverKeepsWhatTheRulesFind) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      // The quote after "password=" opens that key's value.
      {R"(session="abc password="hunter2")", R"(session="[removed] password="[removed]")"},
      {R"(session="abc password"=hunter2)", R"(session="[removed] password"=[removed])"},
      {R"(token="a b password="c d")", R"(token="[removed] b password="[removed]")"},
      // A key inside the quotes goes with the value.
      {R"(token="a b password=c" next)", R"(token="[removed]" next)"},
      // Matches that run over the line feed.
      {"Cookie: a=1; Authorization: Bearer\nabc", "Cookie: [removed]"},
      {"Cookie: a=1; b=2; token=\nabc", "Cookie: [removed]; b=2; token=\n[removed]"},
      {"Cookie: a=1; x bearer\nabc", "Cookie: [removed]"},
      {"token=\"x bearer\nabc\" next", "token=\"[removed]\" next"},
      // Whatever the scheme.
      {"Authorization: Basic dXNlcjpwYXNzd29yZA==", "Authorization: [removed]"},
      {"> authorization: Token 9944b09199c62bcf9418ad846dd0e4bbdfc6ee4b\r\nnext",
       "> authorization: [removed]\r\nnext"},
      {"Authorization: Negotiate YIIGhgYGKwYBBQUCoIIGejCCBnag", "Authorization: [removed]"},
      {R"(Authorization: Digest username="Mufasa", realm="a@b", response="6629fae4")",
       "Authorization: [removed]"},
      {"Proxy-Authorization: Basic dXNlcjpwYXNz\nnext", "Proxy-Authorization: [removed]\nnext"},
      {"authorization=Basic dXNlcjpwYXNz", "authorization=[removed]"},
      {"Authorization: Bearer abc def", "Authorization: [removed]"},
      {"authorization=abc&next=1", "authorization=[removed]&next=1"},
      // In single quotes as in double quotes.
      {"token='a b'", "token='[removed]'"},
      {"token='abc' next", "token='[removed]' next"},
      {"launch_code: 'don't tell' x", "launch_code: '[removed]' x"},
      {"secret='cut off here\r\nnext", "secret='[removed]\r\nnext"},
      // The quote a removed backslash escaped is not the closing one.
      {R"(password="a\"b c" d)", R"(password="[removed]" d)"},
      {R"(token='a\'b c' d)", R"(token='[removed]' d)"},
      {R"(token='ab\' c' d)", R"(token='[removed]' d)"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.in, kQuiet), c.out) << c.in;
}

// An authorization's value goes to the end of its line only when a second
// word follows its scheme word: blanks alone are kept, as the key rule
// leaves them.
TEST(RedactionRules, BlanksAfterAOneWordAuthorizationStay) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Authorization: Basic ", "Authorization: [removed] "},
      {"Authorization: Basic \t  \nnext", "Authorization: [removed] \t  \nnext"},
      {"Proxy-Authorization: Negotiate   \r\nx", "Proxy-Authorization: [removed]   \r\nx"},
      {"X-Upstream-Authorization: Token  ", "X-Upstream-Authorization: [removed]  "},
      {"authorization=Basic\u00A0\u2003", "authorization=[removed]\u00A0\u2003"},
      // A second word after the blanks is still part of the credential.
      {"Authorization: Basic  abc  ", "Authorization: [removed]"},
      {"Authorization: Basic \u00A0abc\nnext", "Authorization: [removed]\nnext"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.in, kQuiet), c.out) << c.in;
}

TEST(RedactionRules, TheUserNameAndComputerNameAreReplacedInAnyCase) {
  const platform::MapEnvironment env(
      Vars{{"USERNAME", "  jane.d+x  "}, {"COMPUTERNAME", "DESK-7"}});
  EXPECT_EQ(redact("JANE.D+X logged in on desk-7; janeXd+x stays", env),
            "[user] logged in on [computer]; janeXd+x stays");
  const platform::MapEnvironment shorts(Vars{{"USERNAME", "jo"}, {"COMPUTERNAME", "pc"}});
  EXPECT_EQ(redact("jo on pc", shorts), "jo on pc");
  const platform::MapEnvironment inside(Vars{{"USERNAME", "ann"}, {"COMPUTERNAME", "zq"}});
  EXPECT_EQ(redact("Joanna and ANNE", inside), "Jo[user]a and [user]E");
}

// The names are sought in the same readings as the home folders' names:
// percent-encoded, JSON-escaped, composed or not, in any case.
TEST(RedactionRules, TheNamesAreReplacedInEachReadingOfTheText) {
  const platform::MapEnvironment env(
      Vars{{"USERNAME", "J\u00F6rg Doe"}, {"COMPUTERNAME", "DESK-7"}});
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"signed in as J%C3%B6rg%20Doe on DESK%2D7", "signed in as [user] on [computer]"},
      {R"({"who":"j\u00f6rg doe","host":"desk\u002d7"})",
       R"({"who":"[user]","host":"[computer]"})"},
      {"Jo\u0308rg Doe", "[user]"},
      {"JO%CC%88RG%2520DOE", "[user]"},
      // What spells neither stays.
      {"J%C3%B6rg_Doe is J\u00F6rg and desk%2D8", "J%C3%B6rg_Doe is J\u00F6rg and desk%2D8"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in, env), c.out) << c.in;
  const platform::MapEnvironment decomposed(
      Vars{{"USERNAME", "Jo\u0308rg"}, {"COMPUTERNAME", "zq"}});
  EXPECT_EQ(redact("J\u00F6rg and Jo\u0308rg", decomposed), "[user] and [user]");
  const platform::MapEnvironment shorts(Vars{{"USERNAME", "jo"}, {"COMPUTERNAME", "pc"}});
  EXPECT_EQ(redact("j%6F on %70c", shorts), "j%6F on %70c");
}

TEST(RedactionRules, BytesThatAreNotUtf8AreRepaired) {
  EXPECT_EQ(redact("a\xFFtoken=x", kQuiet), "a\xEF\xBF\xBDtoken=[removed]");
}

}  // namespace
}  // namespace qn::system
