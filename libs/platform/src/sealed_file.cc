#include "platform/sealed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace platform {
namespace {

constexpr int kAllSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

// Debian 12's headers predate the flag; the kernel's value.
#ifndef MFD_EXEC
constexpr unsigned kMfdExec = 0x0010U;
#else
constexpr unsigned kMfdExec = MFD_EXEC;
#endif

// The private file's name: the program's own name where it is a plain one.
std::string plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return "program";
  }
  return std::string(name);
}

}  // namespace

base::Result<File, OsError> create_sealable_memory_file(std::string_view name) {
  const std::string text(name);
  constexpr unsigned kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  UniqueFd fd(::memfd_create(text.c_str(), kFlags | kMfdExec));
  // A kernel that does not know MFD_EXEC refuses it; its memory files are
  // all executable, so the plain call is what it wants.
  if (!fd && errno == EINVAL) fd.reset(::memfd_create(text.c_str(), kFlags));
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

base::Result<RunnableCopy, OsError> RunnableCopy::create(
    std::string_view name, const std::filesystem::path& private_parent) {
  RunnableCopy copy;
  auto memory = create_sealable_memory_file(name);
  if (memory) {
    copy.file_ = std::move(memory).value();
    return copy;
  }
  // EACCES: the system forbids executable memory files (memfd_noexec 2).
  if (memory.error().code != EACCES) return base::fail(std::move(memory).error());

  std::string pattern = (private_parent / ".start-XXXXXX").string();
  // mkdtemp makes a folder that did not exist before, mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return base::fail(OsError::last("creating " + pattern));
  }
  copy.folder_ = pattern;
  const std::string context = "creating " + copy.folder_.string();
  copy.folder_fd_.reset(
      ::open(copy.folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!copy.folder_fd_) return base::fail(OsError::last(context));
  struct stat st {};
  if (::fstat(copy.folder_fd_.get(), &st) != 0) return base::fail(OsError::last(context));
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return base::fail(OsError::from_code(EPERM, context));
  }
  copy.name_ = plain_name(name);
  UniqueFd fd(::openat(copy.folder_fd_.get(), copy.name_.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!fd) return base::fail(OsError::last(context));
  copy.file_ = File(std::move(fd), copy.folder_ / copy.name_);
  return copy;
}

RunnableCopy::RunnableCopy(RunnableCopy&& other) noexcept
    : file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      folder_(std::exchange(other.folder_, {})),
      folder_fd_(std::move(other.folder_fd_)) {}

RunnableCopy& RunnableCopy::operator=(RunnableCopy&& other) noexcept {
  if (this != &other) {
    remove_folder();
    file_ = std::move(other.file_);
    name_ = std::move(other.name_);
    folder_ = std::exchange(other.folder_, {});
    folder_fd_ = std::move(other.folder_fd_);
  }
  return *this;
}

RunnableCopy::~RunnableCopy() {
  remove_folder();
}

void RunnableCopy::remove_folder() {
  if (folder_.empty()) return;
  if (folder_fd_ && !name_.empty()) (void)::unlinkat(folder_fd_.get(), name_.c_str(), 0);
  folder_fd_.reset();
  (void)::rmdir(folder_.c_str());
  folder_.clear();
}

base::Result<void, OsError> RunnableCopy::write_all(std::string_view bytes) {
  return file_.write_all(bytes);
}

base::Result<void, OsError> RunnableCopy::finish() {
  if (in_memory()) return seal_against_changes(file_);
  const std::string context = "creating " + folder_.string();
  struct stat written {};
  if (::fstat(file_.fd(), &written) != 0) return base::fail(OsError::last(context));
  UniqueFd reader(::openat(folder_fd_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!reader) return base::fail(OsError::last(context));
  struct stat opened {};
  if (::fstat(reader.get(), &opened) != 0) return base::fail(OsError::last(context));
  if (opened.st_dev != written.st_dev || opened.st_ino != written.st_ino) {
    return base::fail(OsError::from_code(EPERM, context));
  }
  // A program cannot be started while a writer of its file is open
  // (ETXTBSY), so the writer goes before the start.
  TRY_MAP(file_.close(), in_context(context));
  file_ = File(std::move(reader), folder_ / name_);
  return {};
}

}  // namespace platform
