#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "platform/testsupport/map_environment.h"
#include "system/redact.h"
#include "testsupport/other_user.h"

namespace qn::system {
namespace {

using Vars = std::map<std::string, std::string>;

struct Case {
  std::string in;
  std::string out;
};

platform::MapEnvironment home_at(const std::string& home) {
  return platform::MapEnvironment(Vars{{"HOME", home}, {"USERNAME", "zq"}, {"COMPUTERNAME", "zq"}});
}

TEST(RedactionOfHomeFolders, AHomeOutsideHomeLosesItsNameWhereItBeginsAPath) {
  const platform::MapEnvironment env = home_at("/srv/player-7341/");
  const Case cases[] = {
      {"loaded /srv/player-7341/.config/quennith/x.ini",
       "loaded /srv/[user]/.config/quennith/x.ini"},
      {R"({"dir":"/srv/player-7341"})", R"({"dir":"/srv/[user]"})"},
      {"cd /srv/player-7341.", "cd /srv/[user]."},
      {"PATH=/srv/player-7341/bin:/usr/bin", "PATH=/srv/[user]/bin:/usr/bin"},
      {"file:///srv/player-7341/a b", "file:///srv/[user]/a b"},
      // Other folders that merely begin or end like it.
      {"/srv/player-73410/x", "/srv/player-73410/x"},
      {"/srv/player-7341.bak/x", "/srv/player-7341.bak/x"},
      {"/srv/player-7341-old/x", "/srv/player-7341-old/x"},
      {"/mnt/srv/player-7341/x", "/mnt/srv/player-7341/x"},
      {"x/srv/player-7341/x", "x/srv/player-7341/x"},
      {"/SRV/PLAYER-7341/x", "/SRV/PLAYER-7341/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.in, env), c.out) << c.in;
}

// The account's name differs from its folder's, so only the home's own
// rule can find the folder's name: in every way a log spells the path.
TEST(RedactionOfHomeFolders, TheNameGoesInEverySpellingOfThePath) {
  const platform::MapEnvironment env(
      Vars{{"HOME", "/home/jdoe"}, {"USERNAME", "john"}, {"COMPUTERNAME", "zq"}});
  const Case cases[] = {
      // Escaped in JSON.
      {R"(\/home\/jdoe\/)", R"(\/home\/[user]\/)"},
      {R"({"dir":"\/home\/jdoe\/.config"})", R"({"dir":"\/home\/[user]\/.config"})"},
      // Percent-encoded, in either case of hex.
      {"GET /open?p=%2Fhome%2Fjdoe%2Fx.log", "GET /open?p=%2Fhome%2F[user]%2Fx.log"},
      {"%2fhome%2fjdoe", "%2fhome%2f[user]"},
      {"%2Fhome%2F.%2Fjdoe", "%2Fhome%2F.%2F[user]"},
      // Doubled slashes and "." segments.
      {"/home//jdoe/x", "/home//[user]/x"},
      {"//home/jdoe", "//home/[user]"},
      {"/home/./jdoe/x", "/home/./[user]/x"},
      {"/home/.//./jdoe", "/home/.//./[user]"},
      // The shell's way.
      {"~jdoe", "~[user]"},
      {"cd ~jdoe/src", "cd ~[user]/src"},
      // Nothing else changes: other folders, and what is no slash.
      {"~jdoe2 a~jdoe", "~jdoe2 a~jdoe"},
      {R"(x\/home\/jdoe)", R"(x\/home\/jdoe)"},
      {"%2Fhome%2Fjdoex %2Fmnt%2Fhome%2Fjdoe", "%2Fhome%2Fjdoex %2Fmnt%2Fhome%2Fjdoe"},
      {"/home/../jdoe /home/.x/jdoe /home.jdoe", "/home/../jdoe /home/.x/jdoe /home.jdoe"},
      {"%2Fhome%2Ejdoe %2Fhome%3Fjdoe /home\\jdoe", "%2Fhome%2Ejdoe %2Fhome%3Fjdoe /home\\jdoe"},
      {"/home/jdoe.bak/x %2Fhome%2Fjdoe-old", "/home/jdoe.bak/x %2Fhome%2Fjdoe-old"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.in, env), c.out) << c.in;
}

// Each reading of the text that undoes a spelling (percent-decoded once
// or more, JSON escapes undone, as often as they are nested) is searched
// too, and the name removed where it is written; a path that resolves to
// the home through ".." leads to it as well.
TEST(RedactionOfHomeFolders, TheNameGoesInEveryReadingOfThePath) {
  const platform::MapEnvironment env(
      Vars{{"HOME", "/home/jdoe"}, {"USERNAME", "john"}, {"COMPUTERNAME", "zq"}});
  const Case cases[] = {
      // After the host of a file URL.
      {"file://localhost/home/jdoe", "file://localhost/home/[user]"},
      {"open FILE://host.lan/home/jdoe/x.log", "open FILE://host.lan/home/[user]/x.log"},
      // Percent-encoded twice, and three times.
      {"%252Fhome%252Fjdoe", "%252Fhome%252F[user]"},
      {"p=%25252Fhome%25252Fjdoe%25252Fx", "p=%25252Fhome%25252F[user]%25252Fx"},
      // JSON's escapes, and JSON inside JSON.
      {R"(\u002Fhome\u002Fjdoe)", R"(\u002Fhome\u002F[user])"},
      {R"("\u002fhome\u002fjdoe\u002fx")", R"("\u002fhome\u002f[user]\u002fx")"},
      {R"(\\\/home\\\/jdoe)", R"(\\\/home\\\/[user])"},
      {R"({"log":"{\"dir\":\"\\\/home\\\/jdoe\"}"})",
       R"({"log":"{\"dir\":\"\\\/home\\\/[user]\"}"})"},
      // The name itself spelt with escapes, in a mix of both.
      {R"(file:\/\/localhost\/home\/jd%6Fe\/x)", R"(file:\/\/localhost\/home\/[user]\/x)"},
      {R"(/home/\u006Adoe)", R"(/home/[user])"},
      // Through "..".
      {"/home/x/../jdoe", "/home/x/../[user]"},
      {"/home/a/b/../../jdoe/x", "/home/a/b/../../[user]/x"},
      {"/x/../home/jdoe", "/x/../home/[user]"},
      {"%2Fhome%2Fx%2F..%2Fjdoe", "%2Fhome%2Fx%2F..%2F[user]"},
      {"/home/x/%2E%2E/jdoe", "/home/x/%2E%2E/[user]"},
      {"/home/jdoe/../jdoe/../jdoe", "/home/[user]/../[user]/../[user]"},
      {"%252Fhome%252Fjdoe%252F..%252Fjdoe", "%252Fhome%252F[user]%252F..%252F[user]"},
      // Nothing else changes: other folders, a path that resolves
      // elsewhere, a web address, and the name where no path leads to it.
      {"/home/x/../../jdoe /home/x/..jdoe /home/../x/jdoe",
       "/home/x/../../jdoe /home/x/..jdoe /home/../x/jdoe"},
      {"%252Fhome%252Fjdoex \u002Fhome\u002Fjdoe2", "%252Fhome%252Fjdoex \u002Fhome\u002Fjdoe2"},
      {R"(\u002Fmnt\u002Fhome\u002Fjdoe file:/x/home/jdoe)",
       R"(\u002Fmnt\u002Fhome\u002Fjdoe file:/x/home/jdoe)"},
      {"https://example.com/home/jdoe", "https://example.com/home/jdoe"},
      {"jdoe %6Adoe \\u006Adoe %2Fjdoe", "jdoe %6Adoe \\u006Adoe %2Fjdoe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact(c.in, env), c.out) << c.in;
    // The same where every line is a piece of its own.
    EXPECT_EQ(detail::redact(c.in + "\n" + c.in, env, 1), c.out + "\n" + c.out) << c.in;
  }
}

// A name outside ASCII, as a file URL percent-encodes it and as a system
// that writes decomposed text spells it, whichever form HOME has.
TEST(RedactionOfHomeFolders, ANameOutsideAsciiGoesInEachOfItsForms) {
  const std::string composed = "j\u00F6hn";
  const std::string decomposed = "jo\u0308hn";
  for (const std::string& name : {composed, decomposed}) {
    const platform::MapEnvironment env(
        Vars{{"HOME", "/home/" + name}, {"USERNAME", "zq"}, {"COMPUTERNAME", "zq"}});
    const Case cases[] = {
        {"file:///home/j%C3%B6hn/x", "file:///home/[user]/x"},
        {"file:///home/jo%CC%88hn/x", "file:///home/[user]/x"},
        {"/home/j\u00F6hn/x", "/home/[user]/x"},
        {"/home/jo\u0308hn/x", "/home/[user]/x"},
        {R"({"dir":"\/home\/j\u00f6hn"})", R"({"dir":"\/home\/[user]"})"},
        {R"(\/home\/jo\u0308hn)", R"(\/home\/[user])"},
        {"/home/j%C3%B6hns/x /home/jo/x /home/J\u00D6HN",
         "/home/j%C3%B6hns/x /home/jo/x /home/J\u00D6HN"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact(c.in, env), c.out) << c.in << " with " << name;
  }
  const platform::MapEnvironment blank(
      Vars{{"HOME", "/home/john doe"}, {"USERNAME", "zq"}, {"COMPUTERNAME", "zq"}});
  EXPECT_EQ(redact("file:///home/john%20doe/x", blank), "file:///home/[user]/x");
  EXPECT_EQ(redact("p=%2Fhome%2Fjohn%2520doe", blank), "p=%2Fhome%2F[user]");
}

// A home named like a common word loses the name only where a path leads
// to it, in any reading.
TEST(RedactionOfHomeFolders, AHomeNamedLikeAWordKeepsTheWord) {
  const platform::MapEnvironment env = home_at("/srv/data");
  EXPECT_EQ(redact("data %64ata \\u0064ata saved to /srv/x/../data and %2Fsrv%2F%64ata", env),
            "data %64ata \\u0064ata saved to /srv/x/../[user] and %2Fsrv%2F[user]");
}

TEST(RedactionOfHomeFolders, AHomeDoesNotEatALongerNameBesideIt) {
  EXPECT_EQ(redact("/home/ann/x and /home/anna/y", home_at("/home/ann")),
            "/home/[user]/x and /home/anna/y");
}

TEST(RedactionOfHomeFolders, TheRootFolderIsNobodysHome) {
  EXPECT_EQ(redact("/usr/bin/env", home_at("/")), "/usr/bin/env");
  EXPECT_EQ(redact("/usr/bin/env", home_at("relative/home")), "/usr/bin/env");
}

// HOME inside the account's own home: the inner one is replaced first, or
// the outer one's replacement would leave it unfound.
TEST(RedactionOfHomeFolders, AHomeInsideAnotherLosesItsNameToo) {
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const std::string home = account->pw_dir == nullptr ? "" : account->pw_dir;
  if (home.size() < 2 || home.front() != '/' || home.back() == '/') {
    GTEST_SKIP() << "the account's home is " << home;
  }
  const std::string parent = home.substr(0, home.rfind('/') + 1);
  EXPECT_EQ(redact(home + "/.home/.config/x.ini", home_at(home + "/.home")),
            parent + "[user]/[user]/.config/x.ini");
}

// The account record's home, without HOME to say it: as the unprivileged
// user when the test runs as root (whose home is /nonexistent), else as the
// test's own user.
TEST(RedactionOfHomeFolders, TheAccountsHomeCountsWithoutHome) {
  const std::string why = testsupport::as_other_user([]() -> std::string {
    const passwd* account = ::getpwuid(::getuid());
    if (account == nullptr || account->pw_dir == nullptr) return "";
    const std::string home = account->pw_dir;
    if (home.size() < 2 || home.front() != '/' || home.back() == '/') return "";
    const platform::MapEnvironment env(Vars{{"USERNAME", "zq"}, {"COMPUTERNAME", "zq"}});
    const std::string expected = home.substr(0, home.rfind('/') + 1) + "[user]/cache/x.log";
    const std::string got = redact(home + "/cache/x.log", env);
    return got == expected ? "" : "got " + got + ", expected " + expected;
  });
  EXPECT_EQ(why, "");
}

}  // namespace
}  // namespace qn::system
