#include "platform/identity.h"

#include <unistd.h>

#include <climits>
#include <utility>

#include "own_account.h"

namespace platform {

std::optional<std::string> computer_name(const Environment& env) {
  if (auto name = env.get("COMPUTERNAME")) return name;
  char buf[HOST_NAME_MAX + 1] = {};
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
  const auto add = [&folders](std::optional<std::string> folder) {
    if (!folder || folder->empty() || folder->front() != '/') return;
    while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
    if (*folder == "/") return;
    for (const std::string& known : folders) {
      if (known == *folder) return;
    }
    folders.push_back(std::move(*folder));
  };
  add(env.get("HOME"));
  add(detail::own_account().home);
  return folders;
}

}  // namespace platform
