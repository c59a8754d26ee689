#include "src/top/window.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "embedded/launcher_page.h"
#include "launcher/top/commands.h"
#include "platform/heap.h"
#include "platform/thread.h"
#include "shell/app.h"
#include "shell/context.h"
#include "shell/idle.h"

namespace launcher {
namespace {

// The heap goes back to the system from the window's thread, never from a
// job thread that the window would wait for while it holds the heap's lock.
// Returning a job's tens of megabytes takes that thread some tens of
// milliseconds, so it waits until the job's last view has been drawn (its
// bar's last steps take 0.2 s) and the window is idle. A job asks for a
// hand-back after each of its parts; one that is already waiting does for
// all of them.
constexpr std::chrono::milliseconds kHandBackDelay{1000};
std::atomic<platform::HandBack> waiting_hand_back{nullptr};

void hand_back_when_idle(platform::HandBack hand_back) {
  if (waiting_hand_back.exchange(hand_back) != nullptr) return;
  shell::run_when_idle(kHandBackDelay, [] {
    if (platform::HandBack run = waiting_hand_back.exchange(nullptr)) run();
  });
}

class ShellLink final : public AppLink {
 public:
  explicit ShellLink(shell::AppHandle handle) : handle_(std::move(handle)) {}
  base::Result<void, std::string> emit(std::string_view event,
                                       std::string_view payload_json) const override {
    return handle_.emit(event, payload_json);
  }
  base::Result<void, std::string> minimize_main() const override { return handle_.minimize_main(); }
  base::Result<void, std::string> exit(int code) const override { return handle_.exit(code); }

 private:
  shell::AppHandle handle_;
};

// The configuration's one large routine needs the bigger stack.
std::optional<shell::ShellContext> make_context() {
  std::optional<shell::ShellContext> context;
  platform::Thread config = platform::spawn_thread(
      "shell-config", platform::kConfigThreadStackBytes,
      [&context] { context = shell::build_app_context(embedded::launcher_page()); });
  config.join();
  return context;
}

}  // namespace

int run_window(const Launch& launch) {
  std::optional<shell::ShellContext> context = make_context();
  if (!context) {
    std::fputs("quennith-launcher: the window's configuration could not be made\n", stderr);
    return kNoWindowExitCode;
  }
#ifdef QN_AUTOMATION
  context->allow_automation = true;
#endif

  const SharedRef st = launch.st;
  auto handler = [st](std::string_view name, std::string_view args_json,
                      shell::Responder responder) {
    const AppHandle app = std::make_shared<ShellLink>(responder.app());
    std::optional<CommandReply> reply = invoke_handler(app, st, name, args_json);
    if (!reply) return responder.not_found();
    if (reply->ok) {
      responder.ok(std::move(reply->text));
    } else {
      responder.error(std::move(reply->text));
    }
  };

  auto app = shell::App::create(std::move(*context), handler);
  if (!app) {
    std::fprintf(stderr, "the launcher window could not be opened: %s\n", app.error().c_str());
    return kNoWindowExitCode;
  }
  platform::set_hand_back_runner(&hand_back_when_idle);
  app_setup(launch.at_sign_in, std::make_shared<ShellLink>((*app)->handle()), st);
  return (*app)->run();
}

}  // namespace launcher
