#include "engine/current_executable.h"

#include <string>

#include "engine/layout.h"
#include "engine/state_files.h"
#include "manifest/paths.h"
#include "platform/file.h"

namespace engine {
namespace {

// A build number and a path of the manifest's rules fit well inside this.
constexpr std::size_t kRecordLimit = 4096;

}  // namespace

std::filesystem::path current_executable_record(const std::filesystem::path& root) {
  return root / "current-exe";
}

base::Result<void, EngineError> write_current_executable(const std::filesystem::path& root,
                                                         std::uint64_t build,
                                                         std::string_view exe) {
  return write_atomic(current_executable_record(root),
                      std::to_string(build) + "\n" + std::string(exe) + "\n");
}

void note_current_executable(const std::filesystem::path& root, std::uint64_t build,
                             std::string_view exe) {
  (void)write_current_executable(root, build, exe);
}

std::optional<RecordedExecutable> read_current_executable(const std::filesystem::path& root) {
  auto text = platform::read_file_limited(current_executable_record(root), kRecordLimit);
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  const std::size_t first = rest.find('\n');
  if (first == std::string_view::npos || first + 1 >= rest.size() || rest.back() != '\n') {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> build = parse_build_number(rest.substr(0, first));
  const std::string_view exe = rest.substr(first + 1, rest.size() - first - 2);
  // Anything the manifest could not name (a way out of the build's folder
  // among it) makes the record unusable, never a path to look at.
  if (!build || exe.find('\n') != std::string_view::npos || !manifest::check_path(exe)) {
    return std::nullopt;
  }
  return RecordedExecutable{*build, std::string(exe)};
}

}  // namespace engine
