#include "platform/identity.h"

#include <unistd.h>

#include <climits>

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

}  // namespace platform
