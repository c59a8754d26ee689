// The launcher as `cmake --install` leaves it: the files a desktop reads,
// judged by the desktop's own validators, and the installed program started
// against the local world in a window of its own, reading nothing from the
// build folder.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "private_desktop.h"
#include "system/autostart.h"
#include "testsupport/temp_folder.h"
#include "wait_until.h"
#include "webdriver.h"
#include "world/world.h"
#include "x11_window.h"

namespace {

namespace fs = std::filesystem;
using webdriver::json;

constexpr const char* kAppId = "com.quennith.launcher";

webdriver::Driver* driver = nullptr;
std::unique_ptr<world::World> local_world;
fs::path home_folder;

void prepare(const fs::path& home) {
  home_folder = home;
  world::WorldOptions options;
  options.root = home / "world";
  options.client_program = QN_WORLD_CLIENT;
  auto started = world::World::start(options);
  ASSERT_TRUE(started) << started.error();
  local_world = std::move(started).value();
  setenv("QN_DATA_DIR", (home / "data").c_str(), 1);
  for (const auto& [name, value] : local_world->assignments()) {
    if (name == "QN_GATEWAY" || name == "QN_DL_BASE") setenv(name.c_str(), value.c_str(), 1);
  }
}

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new webdriver::DesktopEnvironment(driver, prepare));

struct Ran {
  int code = -1;
  std::string output;
};

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A command line of the build's own tools, its output and exit code.
Ran run(const std::vector<std::string>& words, const std::string& environment = "") {
  std::string line = environment;
  for (const std::string& word : words) line += " " + shell_quoted(word);
  line += " 2>&1";
  Ran ran;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) ran.output.append(buffer, got);
  const int status = ::pclose(pipe);
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

Ran install(const fs::path& prefix, const std::string& environment = "") {
  return run({QN_CMAKE, "--install", QN_BUILD_DIR, "--prefix", prefix.string()}, environment);
}

// The value of `key` in the [Desktop Entry] group, as the file holds it.
std::string entry_value(const std::string& entry, const std::string& key) {
  const std::string start = "\n" + key + "=";
  const size_t at = ("\n" + entry).find(start);
  if (at == std::string::npos) return "";
  const size_t from = at + start.size() - 1;
  return entry.substr(from, entry.find('\n', from) - from);
}

// Width and height from a PNG file's header, or 0 x 0.
std::pair<unsigned, unsigned> png_size(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  const auto at = [&](size_t i) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 3]));
  };
  return {at(16), at(20)};
}

TEST(Install, PlacesEveryFileUnderThePrefixInsideDestdirAndTheValidatorsAcceptThem) {
  testsupport::TempFolder stage("qn-install-stage");
  const Ran installed = install("/opt/quennith", "DESTDIR=" + shell_quoted(stage.path().string()));
  ASSERT_EQ(installed.code, 0) << installed.output;

  const fs::path root = stage.path() / "opt" / "quennith";
  const fs::path program = root / "bin" / "quennith-launcher";
  const fs::path entry = root / "share" / "applications" / (std::string(kAppId) + ".desktop");
  const fs::path metainfo = root / "share" / "metainfo" / (std::string(kAppId) + ".metainfo.xml");
  // The install worker with the helper programs, off the player's PATH.
  const fs::path worker = root / QN_WORKER_INSTALL_DIR / "quennith-install-worker";
  std::vector<fs::path> expected = {program, worker, entry, metainfo};
  for (const char* size : {"16x16", "32x32", "48x48"}) {
    expected.push_back(root / "share" / "icons" / "hicolor" / size / "apps" /
                       (std::string(kAppId) + ".png"));
  }
  // Software centres draw 128 pixels and more: a scalable icon.
  const fs::path scalable =
      root / "share" / "icons" / "hicolor" / "scalable" / "apps" / (std::string(kAppId) + ".svg");
  expected.push_back(scalable);
  // Exactly these files, all under the prefix inside DESTDIR.
  std::vector<fs::path> found;
  for (const auto& file : fs::recursive_directory_iterator(stage.path())) {
    if (file.is_regular_file()) found.push_back(file.path());
  }
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(fs::status(worker).permissions() & fs::perms::owner_exec, fs::perms::none);

  for (const auto& [size, name] :
       std::vector<std::pair<unsigned, const char*>>{{16, "16x16"}, {32, "32x32"}, {48, "48x48"}}) {
    const std::string png = testsupport::read_file(root / "share" / "icons" / "hicolor" / name /
                                                   "apps" / (std::string(kAppId) + ".png"));
    EXPECT_EQ(png_size(png), std::make_pair(size, size)) << name;
  }

  const std::string svg = testsupport::read_file(scalable);
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(svg.find("viewBox="), std::string::npos);

  // The entry names the program where it will run, without DESTDIR, and
  // the window class the launcher's window carries.
  const std::string text = testsupport::read_file(entry);
  EXPECT_EQ(entry_value(text, "Exec"), "\"/opt/quennith/bin/quennith-launcher\"");
  EXPECT_EQ(entry_value(text, "TryExec"), "/opt/quennith/bin/quennith-launcher");
  EXPECT_EQ(entry_value(text, "Icon"), kAppId);
  EXPECT_EQ(entry_value(text, "StartupWMClass"), kAppId);
  EXPECT_EQ(entry_value(text, "Name"), "Quennith");

  const std::string meta = testsupport::read_file(metainfo);
  for (const std::string part :
       {"<id>com.quennith.launcher</id>", "<name>Quennith</name>", "<summary>", "<project_license>",
        "<metadata_license>CC0-1.0</metadata_license>",
        "<launchable type=\"desktop-id\">com.quennith.launcher.desktop</launchable>",
        "<release version=\"0.1.1\" date=\""}) {
    EXPECT_NE(meta.find(part), std::string::npos) << part;
  }

  const Ran desktop = run({"desktop-file-validate", entry.string()});
  EXPECT_EQ(desktop.code, 0) << desktop.output;
  EXPECT_EQ(desktop.output, "");
  const Ran appstream = run({"appstreamcli", "validate", "--no-net", metainfo.string()});
  EXPECT_EQ(appstream.code, 0) << appstream.output;
}

// The process that runs from `program`, or 0.
pid_t process_of(const fs::path& program) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "exe", error) == program) return std::stoi(name);
  }
  return 0;
}

TEST(Installed, StartsAgainstTheLocalWorldFromItsOwnFilesAndNamesItselfForSignIn) {
  ASSERT_TRUE(driver && driver->running());
  ASSERT_TRUE(local_world);
  const fs::path prefix = home_folder / "prefix";
  const Ran installed = install(prefix);
  ASSERT_EQ(installed.code, 0) << installed.output;
  const fs::path program = prefix / "bin" / "quennith-launcher";
  const std::string entry = testsupport::read_file(prefix / "share" / "applications" /
                                                   (std::string(kAppId) + ".desktop"));
  // The program the entry starts.
  ASSERT_EQ(entry_value(entry, "Exec"), "\"" + program.string() + "\"");

  webdriver::Session session(*driver, program.string(), {});
  ASSERT_TRUE(session.open()) << session.error();
  // The page is the embedded one: it draws and asks for its wording.
  EXPECT_EQ(session.execute_async(R"(
    const done = arguments[arguments.length - 1];
    const check = () => {
      const about = document.getElementById("home-about");
      if (about && about.textContent) done(true); else requestAnimationFrame(check);
    };
    check();)"),
            true);
  const fs::path log = home_folder / "data" / "logs" / "launcher.log";
  EXPECT_TRUE(desktop::wait_until(std::chrono::seconds(60), [&] {
    return testsupport::read_file(log).find("page loaded") != std::string::npos;
  })) << testsupport::read_file(log);
  EXPECT_NE(testsupport::read_file(log).find("gateway " + local_world->gateway_address()),
            std::string::npos);
  ASSERT_TRUE(session.save_screenshot(fs::path(QN_ARTIFACT_DIR) / "installed-launcher.png"));

  // Nothing of the build folder is open or mapped in the running launcher.
  const pid_t pid = process_of(program);
  ASSERT_NE(pid, 0) << "no process runs from " << program;
  const std::string build = fs::canonical(QN_BUILD_DIR).string() + "/";
  EXPECT_EQ(testsupport::read_file("/proc/" + std::to_string(pid) + "/maps").find(build),
            std::string::npos);
  // It holds its install worker open from start-up on: the installed one,
  // with the helper programs.
  const fs::path worker = prefix / QN_WORKER_INSTALL_DIR / "quennith-install-worker";
  bool holds_worker = false;
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path open = fs::read_symlink(fd.path(), error);
    EXPECT_NE(open.string().rfind(build, 0), 0u) << fd.path();
    holds_worker = holds_worker || open == worker;
  }
  EXPECT_TRUE(holds_worker) << "no descriptor of " << worker;
  EXPECT_EQ(testsupport::read_file(log).find("install jobs cannot run"), std::string::npos)
      << testsupport::read_file(log);

  // The window carries the class the entry names, so the desktop links the two.
  const xwindow::Facts facts = xwindow::find("Quennith");
  EXPECT_EQ(facts.class_instance, entry_value(entry, "StartupWMClass"));
  EXPECT_EQ(facts.class_name, entry_value(entry, "StartupWMClass"));

  // Start at sign-in names the installed program.
  json settings = session.execute_async(R"(
    const done = arguments[arguments.length - 1];
    quennith.core.invoke("set_run_at_sign_in", {on: true})
        .then(() => quennith.core.invoke("settings"))
        .then((s) => done(s.run_at_sign_in), (e) => done(String(e)));)");
  EXPECT_EQ(settings, true);
  const fs::path autostart =
      home_folder / "config" / "autostart" / std::string(qn::system::kAutostartFileName);
  EXPECT_EQ(entry_value(testsupport::read_file(autostart), "Exec"),
            qn::system::desktop_value_escaped(qn::system::autostart_exec(program.string())));
}

}  // namespace
