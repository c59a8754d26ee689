/*
 * Decides which file paths a manifest may name, by rules that fit Windows file systems. check_path
 * judges one path alone, component by component; check_paths then looks for clashes across the
 * whole list and expects paths that passed check_path. exe_entry finds the file that the manifest
 * names as its exe.
 */
#include "manifest/paths.h"

#include <array>

#include "path_clashes.h"
#include "platform/text.h"

namespace manifest {

namespace {

constexpr std::size_t kMaxPathBytes = 400;

// Names Windows opens as devices in any folder and with any extension.
// The superscript ones can never decide: their character is refused first.
constexpr std::array<std::string_view, 32> kDeviceNames = {
    "CON",  "PRN",  "AUX",       "NUL",       "COM1",      "COM2",      "COM3",      "COM4",
    "COM5", "COM6", "COM7",      "COM8",      "COM9",      "LPT1",      "LPT2",      "LPT3",
    "LPT4", "LPT5", "LPT6",      "LPT7",      "LPT8",      "LPT9",      "CONIN$",    "CONOUT$",
    "COM0", "LPT0", "COM\u00B9", "COM\u00B2", "COM\u00B3", "LPT\u00B9", "LPT\u00B2", "LPT\u00B3",
};

// Printable ASCII without the seven characters Windows keeps for itself.
bool is_allowed_byte(unsigned char c) {
  if (c < 0x20 || c > 0x7E) return false;
  // Neither slash needs a place in this list: check_path refuses backslashes and splits at the
  // others.
  return std::string_view("\"*:<>?|").find(static_cast<char>(c)) == std::string_view::npos;
}

// Returns null for a good component. The empty test comes first because back() and front() need a
// character.
const char* component_fault(std::string_view component) {
  if (component.empty()) return "empty component";
  if (component == "." || component == "..") return "dot component";
  if (component.back() == '.' || component.back() == ' ' || component.front() == ' ') {
    return "leading or trailing dot or space";
  }
  // Any byte of a multi-byte character is outside printable ASCII, so a
  // byte test refuses exactly the characters a decoded test would.
  for (char c : component) {
    if (!is_allowed_byte(static_cast<unsigned char>(c))) return "character not allowed";
  }
  for (std::size_t i = 0; i + 1 < component.size(); ++i) {
    // "PROGRA~1" is refused, while "a~b" and a final "~" pass.
    if (component[i] == '~' && component[i + 1] >= '0' && component[i + 1] <= '9') {
      return "looks like an 8.3 short name";
    }
  }
  // The name up to the first dot decides, without white space at its end: "nul .tar.gz" gives
  // "nul" and is refused, "console.txt" gives "console" and passes.
  const std::string_view stem =
      platform::trim_white_space_end(component.substr(0, component.find('.')));
  for (std::string_view device : kDeviceNames) {
    if (platform::equals_ignoring_ascii_case(stem, device)) return "reserved device name";
  }
  return nullptr;
}

}  // namespace

base::Result<void, ManifestError> check_path(std::string_view path) {
  const auto refuse = [&](std::string_view why) { return base::fail(path_error(path, why)); };
  if (path.empty()) return refuse("empty");
  if (path.size() > kMaxPathBytes) return refuse("too long");
  if (path.find('\\') != std::string_view::npos) return refuse("backslash");
  if (path.front() == '/') return refuse("absolute");
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // A slash at the end, or two in a row, leaves an empty component, which component_fault
    // refuses.
    const std::string_view component = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (const char* why = component_fault(component)) return refuse(why);
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

base::Result<void, ManifestError> check_paths(const FileTable& files) {
  detail::PathClashes paths;
  for (std::size_t i = 0; i < files.size(); ++i) paths.add(files.path(i));
  if (const auto clash = paths.first_clash()) {
    // Paths were added in list order, so the clash's index is also the file's, and the error shows
    // the path as written, not lower-cased.
    return base::fail(path_error(files.path(clash->index), clash->why));
  }
  return {};
}

std::optional<FileView> exe_entry(const Manifest& manifest) {
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    // Compares exact bytes, so an exe that differs from its file only in case is not found.
    if (manifest.files.path(i) == manifest.exe) return manifest.files[i];
  }
  return std::nullopt;
}

}  // namespace manifest
