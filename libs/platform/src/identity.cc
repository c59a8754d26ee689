/*
 * Finds the computer's name, the user's name and the user's home folders, asking the environment
 * first and the system or the password database after it.
 */
#include "platform/identity.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string_view>

#include "own_account.h"

namespace platform {

std::optional<std::string> computer_name(const Environment& env) {
  if (auto name = env.get("COMPUTERNAME")) return name;
  char buf[HOST_NAME_MAX + 1] = {};
  // One byte fewer is offered than the zeroed buffer holds, so even a cut-off name ends in a null.
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> user_name(const Environment& env) {
  for (const char* variable : {"USERNAME", "USER", "LOGNAME"}) {
    if (auto name = env.get(variable)) return name;
  }
  return detail::own_account().name;
}

std::vector<std::string> home_folders(const Environment& env) {
  std::vector<std::string> folders;
  const auto add = [&folders](const std::optional<std::string>& given) {
    if (!given || given->empty() || given->front() != '/') return;
    std::string_view folder = *given;
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder == "/") return;
    // Trailing slashes are gone by now, so "/srv/u/" and "/srv/u" count as one folder.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.emplace_back(folder);
    }
  };
  add(env.get("HOME"));
  add(detail::own_account().home);
  return folders;
}

}  // namespace platform
