// The window on WebKitGTK. Everything here runs on the main thread; other
// threads reach it only through MainQueue.

#include "shell/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "main_queue.h"
#include "shell/asset_server.h"
#include "shell/page_call.h"

// GLib's cast macros (G_CALLBACK, WEBKIT_WEB_VIEW, ...) are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace shell {

namespace {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

enum class AnswerKind { kValue, kError };

struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  GObjectPtr<JSCContext> context;
  std::string command;
  ~PendingReply() {
    if (reply != nullptr) webkit_script_message_reply_unref(reply);
  }
};

constexpr const char* kDispatchBody = "return window.__quennithDispatch(name, payload);";

bool automation_compiled_in() {
#if defined(QN_AUTOMATION) && QN_AUTOMATION
  return true;
#else
  return false;
#endif
}

bool developer_extras_default() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

}  // namespace

struct AppHandle::State {
  std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
  // Set and read only on the main thread; null once the App is gone.
  App::Impl* impl = nullptr;
};

struct Responder::Slot {
  std::shared_ptr<AppHandle::State> app;
  std::uint64_t id = 0;
  std::string command;
  std::atomic<bool> answered{false};
};

struct App::Impl {
  ShellContext context;
  CommandHandler handler;
  std::shared_ptr<AppHandle::State> state = std::make_shared<AppHandle::State>();
  GObjectPtr<WebKitWebContext> web_context;
  GObjectPtr<WebKitUserContentManager> content_manager;
  GtkWidget* window = nullptr;  // owned by GTK as a toplevel
  WebKitWebView* view = nullptr;
  std::map<std::uint64_t, std::unique_ptr<PendingReply>> pending;
  std::uint64_t next_reply = 1;
  std::uint64_t next_listener = 1;
  int exit_code = 0;
  bool loop_running = false;

  const WindowConfig& window_config() const { return context.config.windows.front(); }

  // --- serving the page files -------------------------------------------

  static void serve(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<Impl*>(self)->serve_request(request);
  }

  void serve_request(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = is_own_page_address(uri != nullptr ? uri : "")
                      ? serve_asset(context.page_files, context.config.content_security_policy,
                                    path != nullptr ? path : "")
                      : base::Result<ServedAsset, std::string>(
                            base::fail("asset not found: " + std::string(uri ? uri : "")));
    if (!served) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // WebKit does not decode a Content-Encoding for custom schemes, so the
    // bytes go out as they were in the page folder.
    GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(served->bytes.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With nosniff, WebKit refuses a style sheet unless the header map
    // itself carries the type.
    soup_message_headers_append(headers, "Content-Type", served->mime_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (served->content_security_policy) {
      soup_message_headers_append(headers, "Content-Security-Policy",
                                  served->content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // --- lock-down ---------------------------------------------------------

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    // No message names its sender, so no document but ours may ever load,
    // in the top frame or in any frame.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && is_own_page_address(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static gboolean context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                               gpointer self) {
    return static_cast<Impl*>(self)->developer_extras() ? FALSE : TRUE;
  }

  bool developer_extras() const {
    return window_config().devtools.value_or(developer_extras_default());
  }

  // --- page to core ------------------------------------------------------

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<Impl*>(self)->receive(value, reply);
    return TRUE;
  }

  void receive(JSCValue* value, WebKitScriptMessageReply* reply) {
    const char* page = webkit_web_view_get_uri(view);
    if (page == nullptr || !is_own_page_address(page)) {
      webkit_script_message_reply_return_error_message(reply, "refused: not the launcher's page");
      return;
    }
    GString_ message(jsc_value_to_json(value, 0));
    auto call = read_page_call(message ? message.get() : "", context.grants);
    if (!call) {
      webkit_script_message_reply_return_error_message(reply, call.error().c_str());
      return;
    }
    switch (call->kind) {
      case PageCallKind::kCommand:
        return run_command(std::move(*call), value, reply);
      case PageCallKind::kListen:
        return reply_json(reply, jsc_value_get_context(value), std::to_string(next_listener++));
      case PageCallKind::kUnlisten:
        return reply_json(reply, jsc_value_get_context(value), "null");
      case PageCallKind::kEmit:
        deliver(call->name, call->payload_json);
        return reply_json(reply, jsc_value_get_context(value), "null");
      case PageCallKind::kEmitTo:
        if (call->target == window_config().label) deliver(call->name, call->payload_json);
        return reply_json(reply, jsc_value_get_context(value), "null");
    }
  }

  void run_command(PageCall call, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto waiting = std::make_unique<PendingReply>();
    waiting->reply = webkit_script_message_reply_ref(reply);
    waiting->context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
    waiting->command = call.name;
    const std::uint64_t id = next_reply++;
    pending[id] = std::move(waiting);

    auto slot = std::make_shared<Responder::Slot>();
    slot->app = state;
    slot->id = id;
    slot->command = call.name;
    try {
      handler(call.name, call.args_json, Responder(std::move(slot)));
    } catch (...) {
      answer(id, AnswerKind::kError, "command " + call.name + " failed");
    }
  }

  static void reply_json(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& json) {
    JSCValue* out =
        nlohmann::json::accept(json) ? jsc_value_new_from_json(js, json.c_str()) : nullptr;
    if (out == nullptr) {
      webkit_script_message_reply_return_error_message(reply, "the reply is not JSON");
      return;
    }
    webkit_script_message_reply_return_value(reply, out);
    g_object_unref(out);
  }

  void answer(std::uint64_t id, AnswerKind kind, const std::string& text) {
    auto it = pending.find(id);
    if (it == pending.end()) return;
    std::unique_ptr<PendingReply> reply = std::move(it->second);
    pending.erase(it);
    if (kind == AnswerKind::kValue) {
      reply_json(reply->reply, reply->context.get(), text);
    } else {
      webkit_script_message_reply_return_error_message(reply->reply, text.c_str());
    }
  }

  // --- core to page ------------------------------------------------------

  void deliver(const std::string& event, const std::string& payload_json) {
    // The name and the payload go in as string arguments and the page
    // parses the payload: nothing the core sends is ever run as code.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "name", "s", event.c_str());
    g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
    webkit_web_view_call_async_javascript_function(
        view, kDispatchBody, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) g_error_free(error);  // no page listening: dropped
        },
        nullptr);
  }

  // --- window ------------------------------------------------------------

  static void on_destroy(GtkWidget*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->window = nullptr;
    impl->view = nullptr;
    if (impl->loop_running) gtk_main_quit();
  }

  static void on_view_close(WebKitWebView*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (impl->window != nullptr) gtk_widget_destroy(impl->window);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->context.config.product_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       return static_cast<Impl*>(data)->view;
                     }),
                     self);
  }

  void set_icon() {
    if (!context.default_window_icon) return;
    const Icon& icon = *context.default_window_icon;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    if (pixbuf) gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
  }

  base::Result<void, std::string> open() {
    const WindowConfig& config = window_config();
    const bool automation = automation_compiled_in() && context.allow_automation;

    // Ephemeral: the web view keeps no cookies, caches or storage on disk.
    web_context.reset(webkit_web_context_new_ephemeral());
    webkit_web_context_register_uri_scheme(web_context.get(), kPageScheme, &Impl::serve, this,
                                           nullptr);
    if (automation) {
      webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
      g_signal_connect(web_context.get(), "automation-started",
                       G_CALLBACK(&Impl::on_automation_started), this);
    }

    content_manager.reset(webkit_user_content_manager_new());
    g_signal_connect(content_manager.get(), "script-message-with-reply-received::quennith",
                     G_CALLBACK(&Impl::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager.get(),
                                                                           "quennith", nullptr);
    for (const auto& source : context.page_interface_scripts) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content_manager.get(), script);
      webkit_user_script_unref(script);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, developer_extras());
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                        "user-content-manager", content_manager.get(), "settings",
                                        settings, "is-controlled-by-automation",
                                        automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::decide_policy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::context_menu), this);
    g_signal_connect(view, "close", G_CALLBACK(&Impl::on_view_close), this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width),
                                static_cast<int>(config.height));
    if (config.min_width || config.min_height) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(config.min_width.value_or(0));
      hints.min_height = static_cast<int>(config.min_height.value_or(0));
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window), config.focus);
    set_icon();
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), this);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    std::string address = std::string(kPageOrigin) + "/" + config.url;
    webkit_web_view_load_uri(view, address.c_str());
    if (config.visible) gtk_widget_show_all(window);
    return {};
  }
};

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

Responder::~Responder() {
  if (slot_) finish(slot_, AnswerKind::kError, "command " + slot_->command + " gave no reply");
}

void Responder::ok(std::string json) {
  finish(slot_, AnswerKind::kValue, std::move(json));
}
void Responder::error(std::string text) {
  finish(slot_, AnswerKind::kError, std::move(text));
}
AppHandle Responder::app() const {
  return slot_ ? AppHandle(slot_->app) : AppHandle();
}

void Responder::not_found() {
  if (slot_) finish(slot_, AnswerKind::kError, command_not_found(slot_->command));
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
  if (!gtk_init_check(nullptr, nullptr)) {
    return base::fail(std::string("cannot open the display"));
  }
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

int App::run() {
  if (impl_->window != nullptr) {
    impl_->loop_running = true;
    gtk_main();
    impl_->loop_running = false;
  }
  impl_->state->queue->close();
  return impl_->exit_code;
}

}  // namespace shell
