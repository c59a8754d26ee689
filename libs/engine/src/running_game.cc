#include "engine/running_game.h"

#include <sys/stat.h>

#include <string>

#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"
#include "manifest/verify.h"
#include "platform/paths.h"

namespace engine {
namespace {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

// The file itself, not its name: a build placed by hard link shares its
// executable with the build it came from, and a running game keeps
// running from its file even once a later build replaced the name.
bool same_file(const struct stat& st, const FileId& id) {
  return st.st_dev == id.device && st.st_ino == id.inode;
}

bool some_process_runs(const FileId& id) {
  auto entries = platform::list_folder("/proc");
  if (!entries) return false;
  for (const std::string& name : *entries) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    // Processes of other users cannot be looked into; they are not the
    // player's game.
    if (::stat(("/proc/" + name + "/exe").c_str(), &st) != 0) continue;
    if (same_file(st, id)) return true;
  }
  return false;
}

}  // namespace

bool game_running(const EngineConfig& config, std::string_view channel) {
  const std::filesystem::path root = channel_root(config.install_dir, channel);
  auto current = read_pointer(root, Pointer::Current);
  if (!current || !*current) return false;
  auto saved = read_saved_manifest(root, **current);
  if (!saved || !*saved) return false;
  auto proven = manifest::verify_manifest((*saved)->bytes, (*saved)->signature, config.trusted_keys,
                                          config.version);
  if (!proven) return false;
  const std::filesystem::path exe = build_dir(root, **current) / proven->exe;
  struct stat st {};
  if (::stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return some_process_runs(FileId{st.st_dev, st.st_ino});
}

}  // namespace engine
