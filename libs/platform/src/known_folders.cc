#include "platform/known_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "own_account.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

bool is_absolute(const std::optional<std::string>& value) {
  return value && !value->empty() && value->front() == '/';
}

}  // namespace

std::optional<std::filesystem::path> local_app_data(const Environment& env) {
  // The XDG base-directory rules: a relative XDG_DATA_HOME is invalid and
  // must be ignored.
  const auto data_home = env.get("XDG_DATA_HOME");
  if (is_absolute(data_home)) return std::filesystem::path(*data_home);
  auto home = env.get("HOME");
  if (!is_absolute(home)) home = detail::own_account().home;
  if (!is_absolute(home)) return std::nullopt;
  return std::filesystem::path(*home) / ".local" / "share";
}

base::Result<void, OsError> check_private_folder(const std::filesystem::path& folder,
                                                 unsigned uid) {
  const std::string context = "checking " + folder.string();
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return base::fail(OsError::last(context));
  if (!S_ISDIR(st.st_mode)) return base::fail(OsError::from_code(ENOTDIR, context));
  if (st.st_uid != uid || (st.st_mode & 077) != 0) {
    return base::fail(OsError::from_code(EPERM, context));
  }
  return {};
}

base::Result<std::filesystem::path, OsError> private_temp_folder(const Environment& env) {
  const unsigned uid = ::getuid();
  const auto runtime = env.get("XDG_RUNTIME_DIR");
  if (is_absolute(runtime) && check_private_folder(*runtime, uid)) {
    return std::filesystem::path(*runtime);
  }
  const auto tmpdir = env.get("TMPDIR");
  const std::filesystem::path base = is_absolute(tmpdir) ? *tmpdir : "/tmp";
  const std::filesystem::path folder = base / ("quennith-" + std::to_string(uid));
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The umask may have taken bits the owner needs; the folder is ours.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fchmod(fd.get(), 0700) != 0) {
      return base::fail(OsError::last("creating " + folder.string()));
    }
  } else if (errno != EEXIST) {
    return base::fail(OsError::last("creating " + folder.string()));
  }
  // An existing folder may have been made by someone else to catch our
  // files; it is used only when it passes the same check.
  TRY_VOID(check_private_folder(folder, uid));
  return folder;
}

}  // namespace platform
