#pragma once

// Everything the shell needs to know about the application, settled once at
// start-up and never changed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/embedded_assets.h"
#include "shell/icon.h"

namespace shell {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a page of the embedded files
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool resizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool skip_taskbar = false;
  // Absent: developer tools in debug builds only.
  std::optional<bool> devtools;
};

struct ShellConfig {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  bool global_page_interface = true;
};

// One operation of the shell the page may call.
struct PageGrant {
  std::string operation;  // e.g. "plugin:event|listen"
  bool local_page_only = true;
  std::vector<std::string> windows;  // window-label patterns
  std::vector<std::string> webviews;
  std::optional<std::string> scope;
};

struct PackageRecord {
  std::string name;
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string authors;
  std::string description;
  std::string short_name;
};

struct ShellContext {
  ShellConfig config;
  EmbeddedAssets page_files;
  std::optional<Icon> default_window_icon;
  PackageRecord package;
  std::vector<PageGrant> grants;
  bool declares_own_permissions = false;
  // Injected into every top-level page before its own scripts.
  std::vector<std::string> page_interface_scripts;
  // Lets WebKitWebDriver drive the window. Honoured only in builds made with
  // QN_AUTOMATION; a release build ignores it.
  bool allow_automation = false;
};

// What the shell paints the window and its web view in until the page has
// drawn (the window's background colour is the shell's to decide): the
// page's own background, so a start never flashes a light window before a
// dark page.
inline constexpr const char* kFirstFrameBackground = "#07080d";

// The origin the page files are served under.
inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageOrigin = "app://main";

// The launcher's own context: its identity, window "main", policy, grants
// and icon, around the page files the build step produced.
ShellContext build_app_context(EmbeddedAssets page_files);

// The content security policy of the launcher's page, before the script
// sources are added.
std::string launcher_content_security_policy();

// The shell's global page-interface script.
std::string page_interface_script();

}  // namespace shell
