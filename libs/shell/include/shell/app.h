#pragma once

// The launcher's window: one GTK window holding one WebKit view on the
// embedded page, and the bridge between the page and the program.
//
// Threads: create() and run() belong to the main thread; AppHandle and
// Responder may be used from any thread, and whatever they ask is carried
// out on the main thread, in the order asked.
//
// Start-up: App::create(build_app_context(embedded::launcher_page()),
// handler) opens the window; the set-up work then runs with handle(); run()
// returns when the window is gone, and the process ends with its code.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/context.h"

namespace shell {

class AppHandle;

// The one answer to one invocation from the page. Answering a second time
// does nothing; dropping the responder unanswered rejects the call, so a
// page promise never hangs.
class Responder {
 public:
  struct Slot;
  explicit Responder(std::shared_ptr<Slot> slot);
  Responder(Responder&&) noexcept = default;
  // The call this responder still held is rejected as if it were dropped.
  Responder& operator=(Responder&& other) noexcept;
  ~Responder();

  void ok(std::string json);     // resolve with this JSON value
  void error(std::string text);  // reject with this text
  void not_found();              // the name is not the program's command

  // The window the call came from, for commands that emit, minimize or exit.
  AppHandle app() const;

 private:
  std::shared_ptr<Slot> slot_;
};

// name: the command; args_json: its argument object as compact JSON.
// Called on the main thread, one invocation at a time.
using CommandHandler =
    std::function<void(std::string_view name, std::string_view args_json, Responder responder)>;

// What other threads may ask of the window. Copyable; outlives the App
// harmlessly (requests made after the loop ended fail).
class AppHandle {
 public:
  AppHandle() = default;

  // Delivers the event to every page listener of that name. Fails when the
  // name or payload cannot go to the page, or when the window is gone.
  base::Result<void, std::string> emit(std::string_view event, std::string_view payload_json) const;
  base::Result<void, std::string> minimize_main() const;
  // Ends the event loop; run() then returns `code`.
  base::Result<void, std::string> exit(int code) const;

  struct State;

 private:
  friend class App;
  friend class Responder;
  explicit AppHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class App {
 public:
  // Opens the window "main" of the context on its page. Fails when there is
  // no display or the context has no window.
  static base::Result<std::unique_ptr<App>, std::string> create(ShellContext context,
                                                                CommandHandler handler);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppHandle handle() const;

  // Runs the event loop until the window closes (SIGTERM and SIGINT close it
  // too, shell/stop_signals.h) or exit() is asked; returns the exit code (0
  // when the window was closed).
  int run();

  struct Impl;

 private:
  explicit App(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
