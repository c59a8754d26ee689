#pragma once

// The window's state on the main thread, shared by the files that serve the
// page, carry the bridge and build the window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "main_loop_probe.h"
#include "main_queue.h"
#include "shell/app.h"
#include "shell/page_call.h"

namespace shell {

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
using GCharPtr = std::unique_ptr<char, GFree>;

enum class AnswerKind { Value, Error };

struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  GObjectPtr<JSCContext> context;
  std::string command;
  ~PendingReply() {
    if (reply != nullptr) webkit_script_message_reply_unref(reply);
  }
};

inline constexpr const char* kDispatchBody = "return window.__quennithDispatch(name, payload);";

inline bool automation_compiled_in() {
#if defined(QN_AUTOMATION) && QN_AUTOMATION
  return true;
#else
  return false;
#endif
}

inline bool developer_extras_default() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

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
  // Automation builds only: started by the page's first reading.
  std::unique_ptr<MainLoopProbe> main_loop_probe;

  const WindowConfig& window_config() const { return context.config.windows.front(); }

  // page_scheme.cc: the page files under app://main
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  void serve_request(WebKitURISchemeRequest* request);

  // window.cc: no document but ours
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer);
  static gboolean context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                               gpointer self);
  bool developer_extras() const;

  // page_bridge.cc: calls from the page
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);
  void run_command(const PageCall& call, JSCValue* value, WebKitScriptMessageReply* reply);
  static void reply_json(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& json);
  void answer(std::uint64_t id, AnswerKind kind, const std::string& text);

  // page_bridge.cc: events to the page
  void deliver(const std::string& event, const std::string& payload_json);

  // window.cc: the window and its view
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  void set_icon();
  void paint_first_frames();
  base::Result<void, std::string> open();
};

}  // namespace shell
