#pragma once

// A file that lives only in memory and can be sealed, so that once sealed
// nobody (this process included) can write, grow or shrink it. Bytes that
// were checked are copied into one, the copy sealed and then run from its
// descriptor: nothing on disk can change between the check and the start.
//
// Hardened kernels (6.3 and later, vm.memfd_noexec) make memory files
// non-executable unless asked for with MFD_EXEC, or forbid executable ones
// altogether. RunnableCopy chooses the form the system allows.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace platform {

// An empty memory file, open for reading and writing, close-on-exec,
// sealable and executable (memfd_create with MFD_EXEC where the kernel knows
// the flag; kernels before 6.3 refuse it with EINVAL, and there every memory
// file is executable). Where the system forbids executable memory files
// (vm.memfd_noexec = 2) this fails with EACCES. `name` only shows in /proc.
// Context: "creating a memory file".
base::Result<File, OsError> create_sealable_memory_file(std::string_view name);

// Adds the write, grow, shrink and seal seals. Context: "sealing a memory
// file".
base::Result<void, OsError> seal_against_changes(File& file);

// Whether all four seals are in place.
bool is_sealed_against_changes(const File& file);

// A copy of checked bytes that a program is started from, made so that
// nothing can change it between the last check and the start:
//   - a sealed, executable memory file where the system allows one;
//   - else (executable memory files forbidden) an unnamed file (O_TMPFILE)
//     in `private_parent`, which no name in any folder reaches, written,
//     then opened again read-only through this process's own descriptor and
//     its writer closed so that it can be run. From its creation until the
//     copy is dropped the process is not dumpable, so that no other process
//     of the same user can reach the descriptor through /proc/PID/fd (or
//     trace the process) to write it; the started program, once running,
//     keeps writers out of its file itself (ETXTBSY). A copy cut short by a
//     kill leaves nothing behind: the file goes with its last descriptor.
// Whoever starts the program reads the copy back through file() (to check
// it once more) and starts it from that same descriptor, before the copy is
// dropped.
class RunnableCopy {
 public:
  // Context: "creating a memory file", or "creating a copy in <folder>" for
  // the unnamed file.
  static base::Result<RunnableCopy, OsError> create(std::string_view name,
                                                    const std::filesystem::path& private_parent);

  RunnableCopy(RunnableCopy&& other) noexcept;
  RunnableCopy& operator=(RunnableCopy&& other) noexcept;
  RunnableCopy(const RunnableCopy&) = delete;
  RunnableCopy& operator=(const RunnableCopy&) = delete;
  ~RunnableCopy();

  base::Result<void, OsError> write_all(std::string_view bytes);
  // Ends the writing: seals the memory file, or opens the unnamed file again
  // read-only and closes its writer. After it, file() is the read-only (or
  // sealed) descriptor to check and start from.
  base::Result<void, OsError> finish();

  File& file() { return file_; }
  // True for the sealed memory file, false for the unnamed file.
  bool in_memory() const { return !hidden_; }

 private:
  RunnableCopy() = default;
  void release();

  File file_;
  std::filesystem::path folder_;
  // Whether this copy keeps the process not dumpable.
  bool hidden_ = false;
};

// While any is held, the process is not dumpable (prctl PR_SET_DUMPABLE 0):
// /proc/PID/fd and the rest of /proc/PID belong to root, and no process of
// the same user can open the descriptors there or trace the process. The
// last one released gives back the setting found before the first.
void hold_not_dumpable();
void release_not_dumpable();

}  // namespace platform
