/*
 * Names the main thread, finds the data folder, loads the settings and writes the first log line,
 * in that order because the last two need the folder.
 */
#include "launcher/startup.h"

#include "launcher/data_folder.h"
#include "launcher/log.h"
#include "platform/fatal.h"
#include "platform/thread.h"

namespace launcher {

StartupState begin_startup(const platform::Environment& env) {
  platform::set_current_thread_name("main");

  auto data_dir = find_data_folder(env);
  if (!data_dir) {
    platform::fatal_error("no folder to keep the launcher's data in: " + data_dir.error().text());
  }

  StartupState state{std::move(data_dir).value(), {}};
  // The folder was moved into the state, so it is read from there.
  state.settings = load_settings(state.data_dir);
  log_line(state.data_dir, "launcher " QN_VERSION " started");
  return state;
}

int run_launcher(int /*argc*/, char** /*argv*/, const platform::Environment& env) {
  StartupState state = begin_startup(env);
  (void)state;
  return 0;
}

}  // namespace launcher
