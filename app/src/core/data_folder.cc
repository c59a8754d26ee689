/*
 * Picks the data folder: QN_DATA_DIR exactly as set, else "Quennith" under the local app data,
 * else under a private temp folder, whose failure is the only error returned.
 */
#include "launcher/core/data_folder.h"

#include "platform/known_folders.h"

namespace launcher {

base::Result<std::filesystem::path, platform::OsError> find_data_folder(
    const platform::Environment& env) {
  if (auto chosen = env.get("QN_DATA_DIR")) return std::filesystem::path(*chosen);
  if (auto local = platform::local_app_data(env)) return *local / "Quennith";
  auto temp = TRY(platform::private_temp_folder(env));
  return temp / "Quennith";
}

}  // namespace launcher
