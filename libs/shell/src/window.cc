// The window, its web view and the lock-down that keeps our page alone in it.

#include <string>

#include "app_impl.h"

// GLib's cast macros (G_CALLBACK, WEBKIT_WEB_VIEW, ...) are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace shell {

gboolean App::Impl::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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

gboolean App::Impl::context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                 WebKitHitTestResult*, gpointer self) {
  return static_cast<Impl*>(self)->developer_extras() ? FALSE : TRUE;
}

bool App::Impl::developer_extras() const {
  return window_config().devtools.value_or(developer_extras_default());
}

void App::Impl::on_destroy(GtkWidget*, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  impl->window = nullptr;
  impl->view = nullptr;
  if (impl->loop_running) gtk_main_quit();
}

void App::Impl::on_view_close(WebKitWebView*, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (impl->window != nullptr) gtk_widget_destroy(impl->window);
}

void App::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.config.product_name.c_str());
  webkit_application_info_set_version(info, QN_VERSION_MAJOR, QN_VERSION_MINOR, QN_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     return static_cast<Impl*>(data)->view;
                   }),
                   self);
}

void App::Impl::set_icon() {
  if (!context.default_window_icon) return;
  const Icon& icon = *context.default_window_icon;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  g_bytes_unref(bytes);
  if (pixbuf) gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
}

void App::Impl::paint_first_frames() {
  GdkRGBA colour{};
  gdk_rgba_parse(&colour, kFirstFrameBackground);
  // The view draws this where the page has not drawn yet; set before the
  // first load, so its first frame is already dark.
  webkit_web_view_set_background_color(view, &colour);
  // The window's own face, which shows before the view has a frame at all,
  // comes from the theme (light in most); this window's style wins over it.
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  const std::string rule = std::string("window { background-color: ") + kFirstFrameBackground +
                           "; background-image: none; }";
  if (gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

base::Result<void, std::string> App::Impl::open() {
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
  // The page is flat text and two bars: composited through GL it gains
  // nothing a player sees, yet where the GL is software (a machine or a
  // virtual machine without a GPU driver) each frame of the bars' width
  // transition costs the web process more than a core, taken from the
  // downloads and hashing of the job it shows. Painted on the CPU, only the
  // bar's own pixels are drawn again, and the first frame comes sooner.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                      "user-content-manager", content_manager.get(), "settings",
                                      settings, "is-controlled-by-automation",
                                      automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::decide_policy), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::context_menu), this);
  // The page's own window.close() would otherwise end the launcher, a window
  // operation it holds no grant for; only WebDriver closes the view.
  if (automation) g_signal_connect(view, "close", G_CALLBACK(&Impl::on_view_close), this);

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
  paint_first_frames();
  g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  std::string address = std::string(kPageOrigin) + "/" + config.url;
  webkit_web_view_load_uri(view, address.c_str());
  if (config.visible) gtk_widget_show_all(window);
  return {};
}

}  // namespace shell
