#pragma once

// The current user's entry in the password database, for what the
// environment does not say: the name and the home folder.

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::detail {

struct OwnAccount {
  std::optional<std::string> name;
  std::optional<std::string> home;
};

inline OwnAccount own_account() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  OwnAccount account;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    return account;
  }
  if (found->pw_name != nullptr) account.name = found->pw_name;
  if (found->pw_dir != nullptr) account.home = found->pw_dir;
  return account;
}

}  // namespace platform::detail
