#include "platform/sealed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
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

// The process's dumpable setting, shared by every copy that hides it.
struct NotDumpable {
  std::mutex lock;
  int holders = 0;
  int found = 1;
};

NotDumpable& not_dumpable() {
  static NotDumpable state;
  return state;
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

void hold_not_dumpable() {
  NotDumpable& state = not_dumpable();
  const std::lock_guard<std::mutex> held(state.lock);
  if (state.holders++ == 0) {
    state.found = ::prctl(PR_GET_DUMPABLE);
    (void)::prctl(PR_SET_DUMPABLE, 0);
  }
}

void release_not_dumpable() {
  NotDumpable& state = not_dumpable();
  const std::lock_guard<std::mutex> held(state.lock);
  if (state.holders > 0 && --state.holders == 0 && state.found > 0) {
    (void)::prctl(PR_SET_DUMPABLE, state.found);
  }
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

  copy.folder_ = private_parent;
  const std::string context = "creating a copy in " + private_parent.string();
  // Before the file exists: its descriptor is never in reach of another
  // process.
  hold_not_dumpable();
  copy.hidden_ = true;
  const UniqueFd folder(
      ::open(private_parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return base::fail(OsError::last(context));
  UniqueFd fd(::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0700));
  if (!fd) return base::fail(OsError::last(context));
  copy.file_ = File(std::move(fd), private_parent / ("(copy of " + std::string(name) + ")"));
  return copy;
}

RunnableCopy::RunnableCopy(RunnableCopy&& other) noexcept
    : file_(std::move(other.file_)),
      folder_(std::move(other.folder_)),
      hidden_(std::exchange(other.hidden_, false)) {}

RunnableCopy& RunnableCopy::operator=(RunnableCopy&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    folder_ = std::move(other.folder_);
    hidden_ = std::exchange(other.hidden_, false);
  }
  return *this;
}

RunnableCopy::~RunnableCopy() {
  release();
}

void RunnableCopy::release() {
  // The descriptor goes first: only then may other processes look in.
  (void)file_.close();
  if (std::exchange(hidden_, false)) release_not_dumpable();
}

base::Result<void, OsError> RunnableCopy::write_all(std::string_view bytes) {
  return file_.write_all(bytes);
}

base::Result<void, OsError> RunnableCopy::finish() {
  if (in_memory()) return seal_against_changes(file_);
  const std::string context = "creating a copy in " + folder_.string();
  struct stat written {};
  if (::fstat(file_.fd(), &written) != 0) return base::fail(OsError::last(context));
  // No name reaches the file; the process's own descriptor does.
  const std::string own = "/proc/self/fd/" + std::to_string(file_.fd());
  UniqueFd reader(::open(own.c_str(), O_RDONLY | O_CLOEXEC));
  if (!reader) return base::fail(OsError::last(context));
  struct stat opened {};
  if (::fstat(reader.get(), &opened) != 0) return base::fail(OsError::last(context));
  if (opened.st_dev != written.st_dev || opened.st_ino != written.st_ino) {
    return base::fail(OsError::from_code(EPERM, context));
  }
  // A program cannot be started while a writer of its file is open
  // (ETXTBSY), so the writer goes before the start.
  std::filesystem::path shown = file_.path();
  TRY_MAP(file_.close(), in_context(context));
  file_ = File(std::move(reader), std::move(shown));
  return {};
}

}  // namespace platform
