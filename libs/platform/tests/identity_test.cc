/*
 * Checks the list of home folders: HOME first, then the account's home from the password database
 * if it differs, without relative paths or the root. What is expected is worked out from the
 * account running the tests, so they hold on machines with different accounts.
 */
#include "platform/identity.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/testsupport/map_environment.h"

namespace platform {
namespace {

using Vars = std::map<std::string, std::string>;

std::vector<std::string> accounts_home() {
  const passwd* account = ::getpwuid(::getuid());
  if (account == nullptr || account->pw_dir == nullptr) return {};
  std::string home = account->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // Slashes are trimmed first, so "//" has become "/" by now and is dropped as the root.
  if (home.empty() || home.front() != '/' || home == "/") return {};
  return {home};
}

TEST(HomeFolders, HomeComesFirstWithoutItsTrailingSlashes) {
  const std::vector<std::string> found =
      home_folders(MapEnvironment(Vars{{"HOME", "/srv/p-7341//"}}));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), "/srv/p-7341");
}

TEST(HomeFolders, TheAccountsHomeStandsBesideHomeOnce) {
  std::vector<std::string> expected = {"/srv/p-7341"};
  for (const std::string& home : accounts_home()) {
    if (home != expected.front()) expected.push_back(home);
  }
  EXPECT_EQ(home_folders(MapEnvironment(Vars{{"HOME", "/srv/p-7341"}})), expected);
  const std::vector<std::string> own = accounts_home();
  if (!own.empty()) {
    // The added slash is trimmed before the two homes are compared, so the folder is listed once.
    EXPECT_EQ(home_folders(MapEnvironment(Vars{{"HOME", own.front() + "/"}})), own);
  }
}

TEST(HomeFolders, RelativeHomesAndTheRootFolderAreLeftOut) {
  // The first two are not absolute, and "///" trims down to the root.
  for (const char* home : {"", "srv/p", "/", "///"}) {
    EXPECT_EQ(home_folders(MapEnvironment(Vars{{"HOME", home}})), accounts_home()) << home;
  }
}

}  // namespace
}  // namespace platform
