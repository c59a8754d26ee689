#include "system/autostart.h"

#include <vector>

#include "platform/atomic_write.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "system/run_value.h"

namespace qn::system {
namespace {

// Entries are small; anything larger is not ours.
constexpr std::uint64_t kMaxEntryBytes = 64ull * 1024;

std::optional<std::filesystem::path> home_folder(const platform::Environment& env) {
  if (auto home = env.get("HOME"); home && !home->empty() && home->front() == '/') {
    return std::filesystem::path(*home);
  }
  return std::nullopt;
}

struct EntryKeys {
  std::optional<std::string> exec;
  bool hidden = false;
  bool disabled = false;
};

// The keys of the [Desktop Entry] group that decide whether the entry
// starts anything, still escaped as the file holds them.
EntryKeys read_entry_keys(std::string_view text) {
  EntryKeys keys;
  bool in_group = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = platform::trim_white_space(line.substr(0, equals));
    const std::string_view value = platform::trim_white_space(line.substr(equals + 1));
    if (key == "Exec" && !keys.exec) keys.exec = std::string(value);
    if (key == "Hidden") keys.hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled") keys.disabled = value == "false";
  }
  return keys;
}

// Whether the program must be started through env: GLib, which starts the
// entries of GNOME's session, checks that the program of Exec exists before
// it expands the field codes, so a program whose path holds a "%" (written
// "%%") is never found; systemd's unit reader refuses a program name holding
// a quote or a control character ("Executable name contains special
// characters"). As an argument of env, which both find, such a path passes
// both.
bool needs_env(std::string_view program) {
  for (char c : program) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || c == '"' || c == '\'' || byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::optional<std::filesystem::path> autostart_folder(const platform::Environment& env) {
  if (auto config = env.get("XDG_CONFIG_HOME");
      config && !config->empty() && config->front() == '/') {
    return std::filesystem::path(*config) / "autostart";
  }
  auto home = home_folder(env);
  if (!home) return std::nullopt;
  return *home / ".config" / "autostart";
}

std::string exec_quoted(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string desktop_value_escaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string autostart_exec(std::string_view program) {
  std::string arguments = exec_quoted(program) + " " + std::string(kAtSignInArgument);
  // (A shell would do as well as env for GLib, but its script's "$" cannot
  // pass systemd's generator.)
  if (needs_env(program)) return "env " + arguments;
  return arguments;
}

std::optional<std::string> autostart_unstartable(std::string_view program) {
  if (!platform::is_valid_utf8(program)) {
    return "the program's path is not UTF-8, which no autostart entry can name";
  }
  // systemd's generator, which turns the entries into units in sessions run
  // by its user manager, writes these three in an escaped form its own unit
  // reader does not take back (a "$" or "`" arrives with its backslash, a
  // backslash is taken away twice): no entry starts such a path under both.
  for (char c : {'$', '`', '\\'}) {
    if (program.find(c) != std::string_view::npos) {
      return std::string("the program's path holds a \"") + c +
             "\", which systemd's start of autostart entries cannot pass on";
    }
  }
  // env would take such a path for a variable to set.
  if (needs_env(program) && program.find('=') != std::string_view::npos) {
    return "the program's path holds \"=\" and a character that only env passes on, "
           "which takes it for a variable";
  }
  return std::nullopt;
}

std::string autostart_entry(std::string_view program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quennith\n"
         "Comment=Starts the Quennith launcher when you sign in\n"
         "Exec=" +
         desktop_value_escaped(autostart_exec(program)) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_matches(const std::filesystem::path& folder, std::string_view program) {
  // The kernel names a program whose file was replaced or removed this way;
  // no entry can start it again.
  constexpr std::string_view kDeleted = " (deleted)";
  if (program.ends_with(kDeleted)) return false;
  if (autostart_unstartable(program)) return false;
  auto text = platform::read_file_limited(folder / kAutostartFileName, kMaxEntryBytes);
  if (!text) return false;
  const EntryKeys keys = read_entry_keys(*text);
  return keys.exec && !keys.hidden && !keys.disabled &&
         *keys.exec == desktop_value_escaped(autostart_exec(program));
}

base::Result<void, platform::OsError> write_autostart(const std::filesystem::path& folder,
                                                      std::string_view program, bool on) {
  const std::filesystem::path entry = folder / kAutostartFileName;
  if (!on) return platform::remove_entry(entry);
  // An entry that cannot start the launcher must not be reported as on.
  if (auto why = autostart_unstartable(program)) {
    return base::fail(platform::OsError::custom(*why, "writing " + entry.string()));
  }
  TRY_VOID(platform::create_folders(folder));
  return platform::write_atomic(entry, platform::temp_path_appending(entry),
                                autostart_entry(program));
}

}  // namespace qn::system
