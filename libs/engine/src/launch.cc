/*
 * Starts the game of a channel's installed build once a row of checks has passed. launch takes
 * them in turn: the extra arguments, the build and its files, the launcher's version, entries the
 * manifest doesn't name, and last the executable's digest. The first failure ends the launch with
 * its error. The open executable ties the last check to the start, so it has to stay open from the
 * hashing until the starter has returned.
 */
#include "engine/launch.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "engine/hash.h"
#include "engine/installed_build.h"
#include "engine/launch_arguments.h"
#include "engine/path_key.h"
#include "platform/paths.h"

namespace engine {

namespace {

// Two sets, so that an entry has to match in kind as well as in name: a folder standing where the
// manifest names a file is still listed.
struct KeySets {
  std::unordered_set<std::string> files;
  std::unordered_set<std::string> folders;
};

KeySets key_sets(const manifest::Manifest& manifest) {
  KeySets sets;
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    // Every folder above a file is named by it: bin/x64/game adds the folders bin and bin/x64,
    // then the file's own key. The key is moved away only after the loop has cut its prefixes.
    std::string key = manifest_key(manifest.files.path(i));
    for (std::size_t slash = key.find('/'); slash != std::string::npos;
         slash = key.find('/', slash + 1)) {
      sets.folders.insert(key.substr(0, slash));
    }
    sets.files.insert(std::move(key));
  }
  return sets;
}

// Appends the keys of a folder's unnamed entries to `listed`, one level deep: a subfolder is
// judged by its name and not entered. Finding some is no error here; only a failed listing or look
// is.
base::Result<void, EngineError> list_unnamed(const std::filesystem::path& build_dir,
                                             const std::filesystem::path& folder,
                                             const KeySets& sets,
                                             std::vector<std::string>& listed) {
  const auto names = TRY_MAP(platform::list_folder(folder), io_error_in("listing", folder));
  for (const std::string& name : names) {
    const std::filesystem::path entry = folder / name;
    const std::string key = path_key(build_dir, entry);
    const auto info = TRY_MAP(platform::path_info_no_follow(entry), io_error_in("reading", entry));
    switch (info.kind) {
      // The entry went away between the listing and this look, so there is nothing left to report.
      case platform::PathKind::Missing:
        break;
      case platform::PathKind::Link:
        // Listed even when the manifest names this very path, since a named file or folder has to
        // be there itself.
        listed.push_back(key);
        break;
      case platform::PathKind::Folder:
        if (sets.folders.count(key) == 0) listed.push_back(key);
        break;
      case platform::PathKind::File:
      case platform::PathKind::Other:
        if (sets.files.count(key) == 0) listed.push_back(key);
        break;
    }
  }
  return {};
}

}  // namespace

base::Result<void, EngineError> check_build_entries(const InstalledBuild& build) {
  const KeySets sets = key_sets(build.manifest);
  // For an executable at the top of the build this is the build's folder again, which is then
  // listed twice.
  const std::filesystem::path exe_folder = (build.build_dir / build.manifest.exe).parent_path();
  std::vector<std::string> listed;
  TRY_VOID(list_unnamed(build.build_dir, build.build_dir, sets, listed));
  TRY_VOID(list_unnamed(build.build_dir, exe_folder, sets, listed));
  // The executable's folder is listed through the folders above it, so a
  // link standing for one of them would let the listing see another tree.
  std::filesystem::path folder = build.build_dir;
  // For bin/x64/game this looks at bin, then bin/x64. With the executable at the top there is no
  // part to walk.
  for (const auto& part : std::filesystem::path(build.manifest.exe).parent_path()) {
    folder /= part;
    const auto info =
        TRY_MAP(platform::path_info_no_follow(folder), io_error_in("reading", folder));
    if (info.kind != platform::PathKind::Folder) {
      listed.push_back(path_key(build.build_dir, folder));
    }
  }
  // The same key can come from both listings and from the walk. Sorting brings equal keys
  // together, which std::unique needs, and gives the error a steady order.
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  if (!listed.empty()) return base::fail(EngineError::unnamed_files(std::move(listed)));
  return {};
}

// Opens the executable, shows that the open file is the one at its path, and hashes it through
// that same handle. The handle goes back to the caller still open. A file that differs is a hash
// mismatch, while a failed open or read is an I/O error.
base::Result<OpenExecutable, EngineError> check_game_executable(const InstalledBuild& build,
                                                                const CancelFlag* cancel) {
  const std::optional<manifest::FileView> entry = manifest::exe_entry(build.manifest);
  // A manifest without an entry for its own executable leaves no digest to compare with, so it is
  // refused like a wrong one.
  if (!entry) return base::fail(EngineError::hash_mismatch(build.manifest.exe));
  const std::filesystem::path path = build.build_dir / entry->path;
  // A read lease keeps writers out while the descriptor is held, so nobody
  // rewrites the file between the hash and the start.
  platform::File file = TRY_MAP(platform::open_denying_writers(path), io_error_in("opening", path));
  // The same file, not one swapped in at the path after it was opened.
  const auto named = TRY_MAP(platform::path_info_no_follow(path), io_error_in("reading", path));
  const auto opened = TRY_MAP(file.info(), io_error_in("reading", path));
  if (named.kind != platform::PathKind::File || !opened.same_file_as(named)) {
    return base::fail(EngineError::hash_mismatch(build.manifest.exe));
  }
  // Comparing sizes costs little, so a file of another length is refused before its content is
  // hashed.
  if (TRY_MAP(file.size(), io_error_in("reading", path)) != entry->size) {
    return base::fail(EngineError::hash_mismatch(build.manifest.exe));
  }
  if (auto rewound = file.seek(0); !rewound) {
    return base::fail(io_error("reading", path, std::move(rewound).error()));
  }
  // Used when the caller passes no flag, so that the hash then runs to its end.
  const CancelFlag never_cancelled{false};
  const std::string digest =
      TRY(hash_open_file(file, path, cancel ? *cancel : never_cancelled, [](std::uint64_t) {}));
  if (digest != entry->sha256()) return base::fail(EngineError::hash_mismatch(build.manifest.exe));
  return OpenExecutable{std::move(file), path, entry->entry()};
}

// The manifest's arguments come first, then the channel, then the extra ones in the caller's
// order. Nothing is checked here: launch has checked the extra ones before.
std::vector<std::string> game_arguments(const manifest::Manifest& manifest,
                                        std::string_view channel,
                                        const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = manifest.args;
  arguments.push_back("-Channel=" + std::string(channel));
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

base::Result<GameProcess, EngineError> launch(const EngineConfig& config, std::string_view channel,
                                              const std::vector<std::string>& extra,
                                              platform::ProcessStarter& starter,
                                              const LaunchStop& stop) {
  TRY_VOID(check_launch_arguments(extra));
  const std::optional<InstalledBuild> build = TRY(installed_build(config, channel));
  // Also the answer when a build is current but one of its files is missing, as installed_build
  // gives only complete builds.
  if (!build) return base::fail(EngineError::not_installed());
  TRY_VOID(check_min_launcher(config, build->manifest));
  TRY_VOID(check_build_entries(*build));
  OpenExecutable exe = TRY(check_game_executable(*build, stop.cancel));
  platform::ProcessSpec spec;
  spec.program = exe.path;
  spec.arguments = game_arguments(build->manifest, channel, extra);
  spec.working_folder = build->build_dir;
  // The child runs the very file that was hashed, through this descriptor,
  // not whatever the path names by the time the system looks it up.
  spec.program_fd = exe.file.fd();
  // Asked last, after the hashing, which can take long, so a stop wished for in the meantime still
  // prevents the start. Without a go_ahead the start goes on.
  if (stop.go_ahead && !stop.go_ahead()) return base::fail(EngineError::cancelled());
  auto started = starter.start(spec);
  // Lets go of the file whether or not the start worked. Any earlier, and the descriptor in the
  // spec would be closed before the starter used it.
  exe.file = platform::File();
  if (!started) return base::fail(io_error("starting", exe.path, std::move(started).error()));
  return GameProcess{std::move(started).value()};
}

base::Result<GameProcess, EngineError> launch(const EngineConfig& config, std::string_view channel,
                                              const std::vector<std::string>& extra,
                                              const LaunchStop& stop) {
  platform::SystemProcessStarter starter;
  return launch(config, channel, extra, starter, stop);
}

}  // namespace engine
