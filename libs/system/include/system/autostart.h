#pragma once

// Start at sign-in on a Linux desktop: an XDG autostart entry, which the
// desktop session reads at every sign-in. The entry is the only record of
// the choice.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/environment.h"
#include "platform/os_error.h"

namespace qn::system {

// The entry's file name in the autostart folder.
inline constexpr std::string_view kAutostartFileName = "quennith-launcher.desktop";

// $XDG_CONFIG_HOME/autostart when XDG_CONFIG_HOME is absolute, else
// ~/.config/autostart (HOME, or the password database). None without a
// home.
std::optional<std::filesystem::path> autostart_folder(const platform::Environment& env);

// One argument of an Exec line by the Desktop Entry rules: enclosed in
// double quotes, with `"`, `` ` ``, `$` and `\` escaped by a backslash
// inside them and `%` written `%%`.
std::string exec_quoted(std::string_view argument);

// A value as a desktop entry stores it: backslash, line feed, tab and
// carriage return escaped as \\, \n, \t and \r.
std::string desktop_value_escaped(std::string_view value);

// The Exec value for `program`: the quoted path and " --at-sign-in". A path
// holding "%", a quote or a control character is started through env, so
// that GLib's loader, which looks for the program before it expands "%%",
// finds one, and systemd's unit reader, which refuses such a program name,
// takes it as an argument.
std::string autostart_exec(std::string_view program);

// Why no entry can start `program` both through GLib's loader and through
// systemd's xdg-autostart generator, or none when one can: a path that is not
// UTF-8, or holds "$", "`" or a backslash, or "=" where env is needed.
std::optional<std::string> autostart_unstartable(std::string_view program);

// The whole entry for `program`.
std::string autostart_entry(std::string_view program);

// True when the entry in `folder` is enabled and its Exec line is exactly
// the one this program would write.
bool autostart_matches(const std::filesystem::path& folder, std::string_view program);

// With `on`, writes the entry atomically (making the folder); a path that
// autostart_unstartable names is refused. Without, removes it
// (an absent entry is success). Errors carry what was being done and the
// path.
base::Result<void, platform::OsError> write_autostart(const std::filesystem::path& folder,
                                                      std::string_view program, bool on);

}  // namespace qn::system
