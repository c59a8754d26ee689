/*
 * Gathers what the shell needs to start into one ShellContext: window settings, product names,
 * security policy, page files, icon, package record and the calls the page may make.
 * build_app_context fills it from constants, embedded data and the two functions above it; only
 * the page files come from the caller.
 */
#include <utility>

#include "embedded/page_interface_js.h"
#include "embedded/window_icon_ico.h"
#include "shell/context.h"

namespace shell {

std::string launcher_content_security_policy() {
  // The page reaches the core through the web view's script-message bridge,
  // which needs no network origin, so connect-src admits nothing at all.
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'";
}

std::string page_interface_script() {
  return std::string(embedded::page_interface_js());
}

ShellContext build_app_context(EmbeddedAssets page_files) {
  ShellContext context;

  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Quennith";
  window.width = 1180;
  window.height = 720;
  window.min_width = 1024;
  window.min_height = 640;
  window.center = true;

  context.config.product_name = "Quennith";
  context.config.main_binary_name = "QuennithLauncher";
  context.config.version = QN_VERSION;
  context.config.identifier = "com.quennith.launcher";
  // window is moved from here, so its fields must be set before this. App::Impl::window_config
  // reads the front of this vector, which therefore may not be empty.
  context.config.windows.push_back(std::move(window));
  context.config.content_security_policy = launcher_content_security_policy();
  context.config.global_page_interface = true;

  context.page_files = std::move(page_files);

  // The icon is the program's own; when it cannot be read the window simply
  // has none of its own.
  if (auto icon = read_ico(embedded::window_icon_ico(), large_icon_size(0))) {
    // large_icon_size(0) gives 32, so read_ico took the entry whose width is nearest 32 pixels.
    context.default_window_icon = std::move(*icon);
  }

  context.package = PackageRecord{"Quennith",
                                  0,
                                  1,
                                  1,
                                  "",
                                  "The launcher of Quennith, which installs, verifies, updates "
                                  "and starts the game client.",
                                  "quennith-launcher"};

  for (const char* operation : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                                "plugin:event|emit_to"}) {
    // "main" repeats window.label above; the two must change together. read_page_call is handed
    // these grants with each message from the page.
    context.grants.push_back(PageGrant{operation, true, {"main"}, {}, std::nullopt});
  }
  context.declares_own_permissions = false;
  context.page_interface_scripts.push_back(page_interface_script());
  return context;
}

}  // namespace shell
