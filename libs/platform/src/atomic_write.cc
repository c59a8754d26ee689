/*
 * Replaces a file's content by writing the new bytes to a temporary file, flushing it, then
 * renaming it over the target, so that whoever opens the target finds the old content or the new,
 * never a part. Both paths must lie on one file system, since rename() cannot cross to another.
 */
#include "platform/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/unique_fd.h"

namespace platform {

std::filesystem::path temp_path_replacing_extension(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  // "a.json" gives "a.tmp", and so does "a.toml": targets that differ only in extension share this
  // name.
  temp.replace_extension("tmp");
  return temp;
}

std::filesystem::path temp_path_appending(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  // Keeps the extension: "a.json" gives "a.json.tmp".
  temp += ".tmp";
  return temp;
}

base::Result<void, OsError> write_temp_file(const std::filesystem::path& temp,
                                            std::string_view bytes) {
  const std::string writing = "writing " + temp.string();
  // Made anew rather than truncated: truncating would write through a hard
  // link that someone placed at the temporary name.
  File file = TRY_MAP(create_own_file(temp), in_context(writing));
  TRY_MAP(file.write_all(bytes), in_context(writing));
  // Must come before the rename, or a crash could leave the target's name on missing data.
  TRY_MAP(file.sync(), in_context("flushing " + temp.string()));
  TRY_MAP(file.close(), in_context(writing));
  return {};
}

base::Result<void, OsError> rename_into_place(const std::filesystem::path& temp,
                                              const std::filesystem::path& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return base::fail(OsError::last("renaming " + temp.string() + " into place"));
  }
  // The rename is durable only once the folder's entry is on the disk.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is dropped because the target has already been replaced by now.
  if (dir) (void)::fsync(dir.get());
  return {};
}

base::Result<void, OsError> write_atomic(const std::filesystem::path& target,
                                         const std::filesystem::path& temp,
                                         std::string_view bytes) {
  TRY_VOID(write_temp_file(temp, bytes));
  return rename_into_place(temp, target);
}

}  // namespace platform
