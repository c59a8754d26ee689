#include "platform/sealed_file.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <string>

namespace platform {
namespace {

constexpr int kAllSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

}  // namespace

base::Result<File, OsError> create_sealable_memory_file(std::string_view name) {
  const std::string text(name);
  UniqueFd fd(::memfd_create(text.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return base::fail(OsError::last("creating a memory file"));
  return File(std::move(fd), "/memfd:" + text);
}

base::Result<void, OsError> seal_against_changes(File& file) {
  if (::fcntl(file.fd(), F_ADD_SEALS, kAllSeals) != 0) {
    return base::fail(OsError::last("sealing a memory file"));
  }
  return {};
}

bool is_sealed_against_changes(const File& file) {
  const int seals = ::fcntl(file.fd(), F_GET_SEALS);
  return seals >= 0 && (seals & kAllSeals) == kAllSeals;
}

}  // namespace platform
