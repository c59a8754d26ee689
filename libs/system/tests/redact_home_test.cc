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
