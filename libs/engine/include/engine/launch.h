#pragma once

// Starting the game, only from a build that is provably the one its signed
// manifest describes: the extra arguments hold their narrow form, the build
// is complete, this launcher is new enough, the build folder and the
// executable's folder hold nothing unnamed and no links, and the executable,
// read through the descriptor that then starts it, has the manifest's size
// and SHA-256. Nothing is written to disk.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/config.h"
#include "engine/error.h"
#include "engine/progress.h"
#include "engine/saved_manifest.h"
#include "manifest/records.h"
#include "platform/file.h"
#include "platform/process.h"

namespace engine {

// The started game. The caller may wait for it without limit.
struct GameProcess {
  std::unique_ptr<platform::ChildProcess> process;
};

// The executable as checked: held open, so that exactly this file is what
// starts, and its manifest entry.
struct OpenExecutable {
  platform::File file;
  std::filesystem::path path;
  manifest::FileEntry entry;
};

// UnnamedFiles (sorted keys) when the build folder or the executable's folder
// holds a link (whatever its name), a folder the manifest's paths do not pass
// through, or a file the manifest does not name. Sub-folders are not entered.
// Io "listing {}", "reading {}".
base::Result<void, EngineError> check_build_entries(const InstalledBuild& build);

// Opens the executable, refuses a link at its path and checks size and
// SHA-256 through the open descriptor: HashMismatch (the manifest's exe) or
// Io "opening {}", "reading {}"; Cancelled once `cancel` is raised.
base::Result<OpenExecutable, EngineError> check_game_executable(const InstalledBuild& build,
                                                                const CancelFlag* cancel = nullptr);

// The arguments the game receives: the manifest's, "-Channel=<channel>", then
// `extra` in order.
std::vector<std::string> game_arguments(const manifest::Manifest& manifest,
                                        std::string_view channel,
                                        const std::vector<std::string>& extra);

// How the caller ends a launch that is no longer wanted: `cancel` ends the
// executable's hash; `go_ahead` is asked once every check has passed,
// immediately before the process is created, and a no ends the launch with
// Cancelled and nothing started.
struct LaunchStop {
  const CancelFlag* cancel = nullptr;
  std::function<bool()> go_ahead{};
};

// Every check above, then the start in the build folder, through `starter`.
// NotInstalled when the channel has no complete build; Io "starting {}".
base::Result<GameProcess, EngineError> launch(const EngineConfig& config, std::string_view channel,
                                              const std::vector<std::string>& extra,
                                              platform::ProcessStarter& starter,
                                              const LaunchStop& stop = {});
base::Result<GameProcess, EngineError> launch(const EngineConfig& config, std::string_view channel,
                                              const std::vector<std::string>& extra,
                                              const LaunchStop& stop = {});

}  // namespace engine
