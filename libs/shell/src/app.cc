// The public face of the window: App, AppHandle and Responder. Whatever
// they are asked from other threads runs on the main thread via MainQueue.

#include "shell/app.h"

#include <glib-unix.h>

#include <nlohmann/json.hpp>

#include "app_impl.h"
#include "stop_signals.h"

// GLib's cast macros (G_CALLBACK, WEBKIT_WEB_VIEW, ...) are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace shell {

// --- Responder -------------------------------------------------------------

namespace {

void finish(const std::shared_ptr<Responder::Slot>& slot, AnswerKind kind, std::string text) {
  if (!slot || slot->answered.exchange(true)) return;
  slot->app->queue->post([state = slot->app, id = slot->id, kind, text = std::move(text)] {
    if (state->impl != nullptr) state->impl->answer(id, kind, text);
  });
}

}  // namespace

Responder::Responder(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}

namespace {

void drop(const std::shared_ptr<Responder::Slot>& slot) {
  if (slot) finish(slot, AnswerKind::Error, "command " + slot->command + " gave no reply");
}

}  // namespace

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    drop(slot_);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

Responder::~Responder() {
  drop(slot_);
}

void Responder::ok(std::string json) {
  finish(slot_, AnswerKind::Value, std::move(json));
}
void Responder::error(std::string text) {
  finish(slot_, AnswerKind::Error, std::move(text));
}
AppHandle Responder::app() const {
  return slot_ ? AppHandle(slot_->app) : AppHandle();
}

void Responder::not_found() {
  if (slot_) finish(slot_, AnswerKind::Error, command_not_found(slot_->command));
}

// --- AppHandle -------------------------------------------------------------

base::Result<void, std::string> AppHandle::emit(std::string_view event,
                                                std::string_view payload_json) const {
  if (!state_) return base::fail(std::string("the window is not open"));
  if (!is_valid_event_name(event)) {
    return base::fail("invalid event name `" + std::string(event) + "`");
  }
  if (!g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr) ||
      !nlohmann::json::accept(payload_json)) {
    return base::fail("the payload of event " + std::string(event) + " is not JSON");
  }
  bool posted = state_->queue->post(
      [state = state_, name = std::string(event), payload = std::string(payload_json)] {
        if (state->impl != nullptr && state->impl->view != nullptr) {
          state->impl->deliver(name, payload);
        }
      });
  if (!posted) return base::fail(std::string("the window is closed"));
  return {};
}

base::Result<void, std::string> AppHandle::minimize_main() const {
  if (!state_ || !state_->queue->post([state = state_] {
        if (state->impl != nullptr && state->impl->window != nullptr) {
          gtk_window_iconify(GTK_WINDOW(state->impl->window));
        }
      })) {
    return base::fail(std::string("the window is closed"));
  }
  return {};
}

base::Result<void, std::string> AppHandle::exit(int code) const {
  if (!state_ || !state_->queue->post([state = state_, code] {
        App::Impl* impl = state->impl;
        if (impl == nullptr) return;
        impl->exit_code = code;
        if (impl->window != nullptr) {
          gtk_widget_destroy(impl->window);
        } else if (impl->loop_running) {
          gtk_main_quit();
        }
      })) {
    return base::fail(std::string("the window is closed"));
  }
  return {};
}

// --- App -------------------------------------------------------------------

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

App::~App() {
  impl_->state->queue->close();
  impl_->state->impl = nullptr;
  impl_->pending.clear();
  if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
}

base::Result<std::unique_ptr<App>, std::string> App::create(ShellContext context,
                                                            CommandHandler handler) {
  if (context.config.windows.empty()) {
    return base::fail(std::string("the shell configuration has no window"));
  }
  // The desktop links a window to its program by this name: the Wayland
  // app id and both halves of the X window class must equal the installed
  // desktop entry's name (its StartupWMClass). The name is read when the
  // display opens; the class, which GTK's start-up sets from the name with a
  // capital first letter, when the window is made.
  g_set_prgname(context.config.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return base::fail(std::string("cannot open the display"));
  }
  gdk_set_program_class(context.config.identifier.c_str());
  g_set_application_name(context.config.product_name.c_str());
  auto impl = std::make_unique<Impl>();
  impl->context = std::move(context);
  impl->handler = std::move(handler);
  impl->state->impl = impl.get();
  TRY_VOID(impl->open());
  return std::unique_ptr<App>(new App(std::move(impl)));
}

AppHandle App::handle() const {
  return AppHandle(impl_->state);
}

namespace {

// A desktop session that ends, or a script that started the launcher, asks
// with SIGTERM (a terminal with SIGINT): the window closes as if the player
// had closed it, so the program ends by its one way out. A signal that came
// before the loop ran closes it at its first turn.
gboolean close_on_signal(gint /*fd*/, GIOCondition /*condition*/, gpointer data) {
  LoopStopSignals::take();
  auto* impl = static_cast<App::Impl*>(data);
  if (impl->window != nullptr) {
    gtk_widget_destroy(impl->window);
  } else if (impl->loop_running) {
    gtk_main_quit();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int App::run() {
  if (impl_->window != nullptr) {
    const LoopStopSignals signals;
    const guint on_signal =
        signals.fd() < 0 ? 0 : g_unix_fd_add(signals.fd(), G_IO_IN, close_on_signal, impl_.get());
    impl_->loop_running = true;
    gtk_main();
    impl_->loop_running = false;
    if (on_signal != 0) g_source_remove(on_signal);
  }
  impl_->state->queue->close();
  return impl_->exit_code;
}

}  // namespace shell
