/*
 * Checks which folders are chosen for user data and private temporary files, and beside them
 * random bytes and the computer and user names. Variables come from a map, so those of the machine
 * running the tests do not matter. The temporary folder tests work on real folders, because the
 * mode, the owner and the file type decide whether a folder is accepted.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/identity.h"
#include "platform/random.h"
#include "platform/testsupport/fixed_random.h"
#include "platform/testsupport/map_environment.h"
#include "testsupport/temp_folder.h"

namespace platform {
namespace {

using testsupport::TempFolder;
using Vars = std::map<std::string, std::string>;
namespace fs = std::filesystem;

TEST(LocalAppData, XdgDataHomeWhenAbsoluteElseHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> expected;
  };
  // A relative or empty XDG_DATA_HOME counts as if it were not set, and HOME then leads to
  // .local/share.
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/p"}}, fs::path("/x/data")},
      {{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/p"}}, fs::path("/home/p/.local/share")},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/p"}}, fs::path("/home/p/.local/share")},
      {{{"HOME", "/home/p"}}, fs::path("/home/p/.local/share")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_app_data(MapEnvironment(c.env)), c.expected);
  }
  // Without HOME the password database answers.
  EXPECT_TRUE(local_app_data(MapEnvironment(Vars{{"HOME", "rel"}})).has_value());
}

TEST(PrivateTempFolder, CreatedForThisUserOnly) {
  TempFolder dir;
  MapEnvironment env({{"TMPDIR", dir.path().string()}});
  const auto expected = dir / ("quennith-" + std::to_string(::getuid()));
  // Under a mask of 077 even a folder asked for with 0777 would come out as 0700 and hide a mode
  // that is too open, so the mask is cleared for the call.
  const mode_t old_mask = ::umask(0);
  auto folder = private_temp_folder(env);
  ::umask(old_mask);
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_EQ(*folder, expected);
  struct stat st {};
  ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  // Used again at the next start.
  EXPECT_EQ(private_temp_folder(env).value(), expected);
}

TEST(PrivateTempFolder, RefusesAFolderPlantedByAnother) {
  TempFolder dir;
  MapEnvironment env({{"TMPDIR", dir.path().string()}});
  // The name follows from the user id, so another account can work it out and create the folder
  // first.
  const auto planted = dir / ("quennith-" + std::to_string(::getuid()));

  fs::create_directory(planted);
  ::chmod(planted.c_str(), 0777);
  auto open_to_all = private_temp_folder(env);
  ASSERT_FALSE(open_to_all);
  EXPECT_EQ(open_to_all.error().code, EPERM);
  ::chmod(planted.c_str(), 0750);
  // Access for the group alone is enough to refuse the folder.
  EXPECT_FALSE(private_temp_folder(env));

  ::chmod(planted.c_str(), 0700);
  // Only root can give a folder to another account, so the owner check is tried only then. The
  // mode is already 0700, which leaves the owner as the reason to refuse.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(planted.c_str(), 4242, 4242), 0);
    auto foreign = private_temp_folder(env);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, EPERM);
  }
  // Frees the name for the link planted next.
  fs::remove(planted);

  fs::create_directory(dir / "elsewhere");
  ::chmod((dir / "elsewhere").c_str(), 0700);
  // The folder behind the link is private and our own, so the link itself is what gets refused.
  fs::create_directory_symlink(dir / "elsewhere", planted);
  auto link = private_temp_folder(env);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().code, ENOTDIR);
}

TEST(PrivateTempFolder, PrefersAPrivateRuntimeFolder) {
  TempFolder dir;
  fs::create_directory(dir / "run");
  ::chmod((dir / "run").c_str(), 0700);
  MapEnvironment env(
      {{"XDG_RUNTIME_DIR", (dir / "run").string()}, {"TMPDIR", dir.path().string()}});
  // The runtime folder is used as it is, with no folder of our own made inside it.
  EXPECT_EQ(private_temp_folder(env).value(), dir / "run");
  // A runtime folder open to others is passed over.
  ::chmod((dir / "run").c_str(), 0755);
  EXPECT_EQ(private_temp_folder(env).value(), dir / ("quennith-" + std::to_string(::getuid())));
}

TEST(Random, SystemBytesDifferAndFixedBytesRepeat) {
  SystemRandom system;
  const auto a = random_bytes(system, 16).value();
  const auto b = random_bytes(system, 16).value();
  EXPECT_EQ(a.size(), 16u);
  // Two honest draws of 16 bytes agree by chance once in 2^128.
  EXPECT_NE(a, b);
  FixedRandom fixed({0xAB, 0x01});
  // The two given bytes are repeated until five are filled; an empty pattern, below, gives zeros.
  EXPECT_EQ(random_bytes(fixed, 5).value(),
            (std::vector<std::uint8_t>{0xAB, 0x01, 0xAB, 0x01, 0xAB}));
  FixedRandom zeros({});
  EXPECT_EQ(random_bytes(zeros, 2).value(), (std::vector<std::uint8_t>{0, 0}));
}

TEST(Identity, EnvironmentFirstThenTheSystem) {
  EXPECT_EQ(computer_name(MapEnvironment(Vars{{"COMPUTERNAME", "DESK-1"}})), "DESK-1");
  const auto host = computer_name(MapEnvironment());
  ASSERT_TRUE(host);
  EXPECT_FALSE(host->empty());
  // USERNAME goes before USER, and USER before LOGNAME; the lower-ranked variable is set as well
  // to show that it loses.
  EXPECT_EQ(user_name(MapEnvironment(Vars{{"USERNAME", "ann"}, {"USER", "bob"}})), "ann");
  EXPECT_EQ(user_name(MapEnvironment(Vars{{"USER", "bob"}, {"LOGNAME", "cy"}})), "bob");
  EXPECT_EQ(user_name(MapEnvironment(Vars{{"LOGNAME", "cy"}})), "cy");
  EXPECT_TRUE(user_name(MapEnvironment()).has_value());  // from the password database
}

}  // namespace
}  // namespace platform
