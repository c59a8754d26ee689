/*
 * Checks what must hold before a game process is started, and what the starter is then given. Most
 * tests build an Installed fixture, which publishes and installs build 12 on the dev channel, then
 * damage the folder on disk and call either launch or one of its checks directly. A recording
 * starter stands in for the operating system, so a test can read the process description or prove
 * that nothing was started. The last tests cover the launcher version a manifest asks for and how
 * a broken install is told apart from a read error.
 */
#include "engine/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/installed_build.h"
#include "install_helpers.h"
#include "platform/testsupport/recording_process_starter.h"

namespace engine {
namespace {

using test::File;
using test::install_directly;
using test::Site;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

std::string file_bytes(const std::filesystem::path& path) {
  return read_file(path);
}

// Members are initialised in declaration order, and `config` is made from `dir` and `site`, so it
// has to stay below both.
struct Installed {
  TempFolder dir;
  Site site;
  EngineConfig config = site.config(dir);
  std::vector<File> files;
  std::filesystem::path build;

  // The game is a real program (a copy of /bin/false, so its exit code
  // shows that it ran), with a library beside it and data in a sub-folder.
  explicit Installed(std::string exe = "Bin/Game") {
    // The executable must stay first: its execute bit is set through files[0], and a later test
    // changes the size of entry 0 to stand for the executable.
    files = {{std::move(exe), file_bytes("/bin/false")},
             {"Bin/engine.so", test::content("lib", 500)},
             {"Data/Paks/base.pak", test::content("pak", 900)},
             {"readme.txt", "hello"}};
    const auto published = site.publish(12, files);
    install_directly(config, "dev", published, files);
    build = build_dir(channel_root(config.install_dir, "dev"), 12);
    ::chmod((build / files[0].path).c_str(), 0755);
  }

  base::Result<GameProcess, EngineError> launch_with(platform::RecordingProcessStarter& starter,
                                                     const std::vector<std::string>& extra = {}) {
    // Goes through the whole launch on the dev channel, with the starter supplied by the test so
    // that it can be inspected afterwards.
    return launch(config, "dev", extra, starter);
  }
};

TEST(Launch, StartsTheCheckedExecutableWithItsArgumentsInTheBuildFolder) {
  Installed game;
  platform::RecordingProcessStarter starter;
  auto started = game.launch_with(starter, {"-LaunchCode=abc-123", "-Gateway=http://[::1]:8080"});
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_EQ(starter.started().size(), 1u);
  const platform::ProcessSpec spec = starter.started().front();
  EXPECT_EQ(spec.program, game.build / "Bin/Game");
  // The two arguments the test did not pass come first, then the caller's own in the order given.
  EXPECT_EQ(spec.arguments,
            (std::vector<std::string>{"-windowed", "-Channel=dev", "-LaunchCode=abc-123",
                                      "-Gateway=http://[::1]:8080"}));
  EXPECT_EQ(spec.working_folder, game.build);
  // The starter receives an open descriptor beside the path. A negative number would mean that no
  // file was opened.
  EXPECT_GE(spec.program_fd, 0);
}

TEST(Launch, TheRealProgramRunsFromTheCheckedDescriptor) {
  Installed game;
  // With no starter passed, this call starts a real process, which is why the fixture needs a
  // program that can run.
  auto started = launch(game.config, "dev", {});
  ASSERT_TRUE(started) << started.error().message();
  auto status = started->process->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->exit_code(), 1);  // /bin/false ran
}

TEST(Launch, NamesThatDifferOnlyInCaseAreTheManifestsOwn) {
  Installed game;
  auto installed = installed_build(game.config, "dev");
  // Two layers are tested: the result says whether the lookup worked, and the optional inside says
  // whether a build was found.
  ASSERT_TRUE(installed && *installed);
  // The game's own file system ignores case; the entry check does too.
  std::filesystem::rename(game.build / "readme.txt", game.build / "README.TXT");
  // A folder is renamed as well as files, so case has to be ignored at each level of the path and
  // not just in the last name.
  std::filesystem::rename(game.build / "Data", game.build / "data");
  std::filesystem::rename(game.build / "Bin" / "engine.so", game.build / "Bin" / "Engine.SO");
  EXPECT_TRUE(check_build_entries(**installed));
}

TEST(Launch, RefusesBeforeAnythingStarts) {
  struct Case {
    const char* name;
    std::function<void(Installed&)> spoil;
    std::vector<std::string> extra;
    ErrorKind kind;
    std::string message;
  };
  // Paths in the unnamed-files messages are lower-cased keys, so Bin/Evil.so on disk is reported
  // as bin/evil.so. The hash message keeps the manifest's own spelling, Bin/Game.
  const std::vector<Case> cases = {
      {"stray file in the build folder",
       [](Installed& g) { write_file(g.build / "inject.dll", "x"); },
       {},
       ErrorKind::UnnamedFiles,
       "files the manifest does not name are in the build: [\"inject.dll\"]"},
      {"stray library beside the executable",
       [](Installed& g) { write_file(g.build / "Bin" / "Evil.so", "x"); },
       {},
       ErrorKind::UnnamedFiles,
       "files the manifest does not name are in the build: [\"bin/evil.so\"]"},
      {"a named file replaced by a link",
       [](Installed& g) {
         std::filesystem::rename(g.build / "Bin/engine.so", g.dir / "engine.so");
         // The link leads to the right bytes under a name the manifest has, and is still listed: a
         // link does not count as the named file.
         std::filesystem::create_symlink(g.dir / "engine.so", g.build / "Bin/engine.so");
       },
       {},
       ErrorKind::UnnamedFiles,
       "files the manifest does not name are in the build: [\"bin/engine.so\"]"},
      {"a folder named like a file",
       [](Installed& g) {
         // This ends as NotInstalled, since the lookup of the installed build already misses the
         // file. A later test calls check_build_entries directly and gets the folder listed
         // instead.
         std::filesystem::remove(g.build / "readme.txt");
         write_file(g.build / "readme.txt" / "x", "x");
       },
       {},
       ErrorKind::NotInstalled,
       "nothing is installed on this channel"},
      {"a folder the manifest does not know",
       [](Installed& g) { std::filesystem::create_directories(g.build / "mods"); },
       {},
       ErrorKind::UnnamedFiles,
       "files the manifest does not name are in the build: [\"mods\"]"},
      {"an executable with one byte changed",
       [](Installed& g) {
         auto bytes = read_file(g.build / "Bin/Game");
         // Flipping one bit leaves the size as it was, so the size comparison passes and the hash
         // has to catch the change.
         bytes[100] ^= 1;
         write_file(g.build / "Bin/Game", bytes);
       },
       {},
       ErrorKind::HashMismatch,
       "Bin/Game does not match the manifest (SHA-256)"},
      {"an executable that is a link to the right bytes",
       [](Installed& g) {
         std::filesystem::rename(g.build / "Bin/Game", g.dir / "game");
         // The content would pass the hash, so the refusal rests on the entry being a link. It is
         // reported as an unnamed file and not as a mismatch.
         std::filesystem::create_symlink(g.dir / "game", g.build / "Bin/Game");
       },
       {},
       ErrorKind::UnnamedFiles,
       "files the manifest does not name are in the build: [\"bin/game\"]"},
      {"a missing file",
       [](Installed& g) { std::filesystem::remove(g.build / "Data/Paks/base.pak"); },
       {},
       ErrorKind::NotInstalled,
       "nothing is installed on this channel"},
      {"an argument the manifest does not allow",
       [](Installed&) {},
       {"-Channel=test"},
       ErrorKind::ArgNotAllowed,
       "launch argument \"Channel\" is not allowed"},
      {"a launch code that is too long",
       [](Installed&) {},
       {"-LaunchCode=" + std::string(65, 'a')},
       ErrorKind::ArgNotAllowed,
       "launch argument \"LaunchCode\" is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh install, because `spoil` changes files on disk and would otherwise
    // affect the cases after it.
    Installed game;
    c.spoil(game);
    platform::RecordingProcessStarter starter;
    auto started = game.launch_with(starter, c.extra);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind(), c.kind);
    EXPECT_EQ(started.error().message(), c.message);
    // An error alone would not be enough: the starter must not have been called before the
    // refusal.
    EXPECT_TRUE(starter.started().empty());
  }
}

TEST(Launch, ExecutableOfAnotherSizeIsRefusedAndALinkedBuildFolderIsListed) {
  Installed game;
  auto installed = installed_build(game.config, "dev");
  ASSERT_TRUE(installed && *installed);
  // Checked directly: installed_build already refuses another size.
  InstalledBuild build = **installed;
  // The manifest copy is made one byte too large while the file stays as it is. A wrong size is
  // reported with the same kind as a wrong hash.
  build.manifest.files.set_size(0, build.manifest.files[0].size + 1);
  auto wrong_size = check_game_executable(build);
  ASSERT_FALSE(wrong_size);
  EXPECT_EQ(wrong_size.error().kind(), ErrorKind::HashMismatch);

  // A folder where the manifest names a file.
  InstalledBuild folder_build = **installed;
  // The real file is moved aside and put back afterwards, so that the link check further down
  // finds just one thing wrong.
  std::filesystem::rename(game.build / "readme.txt", game.dir / "readme.txt");
  std::filesystem::create_directories(game.build / "readme.txt");
  auto folder = check_build_entries(folder_build);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().files(), (std::vector<std::string>{"readme.txt"}));
  std::filesystem::remove(game.build / "readme.txt");
  std::filesystem::rename(game.dir / "readme.txt", game.build / "readme.txt");

  // A link standing for the executable's folder.
  std::filesystem::rename(game.build / "Bin", game.dir / "Bin");
  std::filesystem::create_directory_symlink(game.dir / "Bin", game.build / "Bin");
  auto entries = check_build_entries(**installed);
  ASSERT_FALSE(entries);
  // The link itself is listed once. The files behind it are neither listed nor accepted as the
  // build's own.
  EXPECT_EQ(entries.error().files(), (std::vector<std::string>{"bin"}));
}

TEST(Launch, ExecutableDirectlyInTheBuildFolderListsEachStrayOnce) {
  // With the executable at the top, its folder and the build folder are the same place. A stray
  // there must not be listed twice.
  Installed game("Game");
  write_file(game.build / "stray", "x");
  platform::RecordingProcessStarter starter;
  auto started = game.launch_with(starter);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().files(), (std::vector<std::string>{"stray"}));
}

TEST(MinLauncher, RanksSemanticVersions) {
  struct Case {
    const char* min_launcher;
    std::uint32_t schema;
    std::optional<ErrorKind> kind;
  };
  // The rows place the launcher's version at 0.1.1 or above but below 0.1.2. A pre-release ranks
  // below its release, so 0.1.1-rc.1 passes. Schema 2 is too new even with a minimum of 0.0.1, and
  // text that is no semantic version refuses the manifest instead of blaming the launcher.
  const std::vector<Case> cases = {
      {"0.1.1", 1, std::nullopt},
      {"0.1.0", 1, std::nullopt},
      {"0.1.1-rc.1", 1, std::nullopt},
      {"0.1.2", 1, ErrorKind::LauncherTooOld},
      {"1.0.0", 1, ErrorKind::LauncherTooOld},
      {"0.0.1", 2, ErrorKind::LauncherTooOld},
      {"v0.1", 1, ErrorKind::ManifestRefused},
  };
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  for (const Case& c : cases) {
    manifest::Manifest m;
    m.min_launcher = c.min_launcher;
    m.schema = c.schema;
    auto checked = check_min_launcher(config, m);
    if (!c.kind) {
      EXPECT_TRUE(checked) << c.min_launcher;
      // The row expects success, so there is no error to read below.
      continue;
    }
    ASSERT_FALSE(checked) << c.min_launcher;
    EXPECT_EQ(checked.error().kind(), *c.kind) << c.min_launcher;
  }
  manifest::Manifest newer;
  newer.schema = 1;
  newer.min_launcher = "0.1.2";
  EXPECT_EQ(check_min_launcher(config, newer).error().message(),
            "this build needs launcher 0.1.2 or newer");
  newer.min_launcher = "x";
  EXPECT_EQ(check_min_launcher(config, newer).error().message(),
            "the manifest was refused: invalid manifest: bad min_launcher");
}

TEST(InstalledBuild, BrokenPointerOrManifestMeansNothingInstalled) {
  Installed game;
  const auto root = channel_root(game.config.install_dir, "dev");
  // A pointer that can't be parsed counts as nothing installed: the call succeeds with an empty
  // optional.
  write_file(root / "current", "garbage\n");
  auto none = installed_build(game.config, "dev");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // The pointer is made good again first, so the damaged signature is the one thing left to cause
  // the empty answer.
  write_file(root / "current", "12\n");
  write_file(saved_signature_path(root, 12), "not a signature");
  auto refused = installed_build(game.config, "dev");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  std::filesystem::remove(root / "current");
  // A folder in the pointer's place can't be read as a file. That is an error and not an empty
  // answer, so a failing disk is not mistaken for a missing install.
  std::filesystem::create_directories(root / "current");
  auto unreadable = installed_build(game.config, "dev");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace engine
