#include "platform/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/unique_fd.h"

namespace platform {

std::filesystem::path temp_path_replacing_extension(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp.replace_extension("tmp");
  return temp;
}

std::filesystem::path temp_path_appending(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  return temp;
}

base::Result<void, OsError> write_temp_file(const std::filesystem::path& temp,
                                            std::string_view bytes) {
  const std::string writing = "writing " + temp.string();
  // Made anew rather than truncated: truncating would write through a hard
  // link that someone placed at the temporary name.
  auto opened = create_own_file(temp);
  if (!opened) return base::fail(std::move(opened).error().with_context(writing));
  File file = std::move(opened).value();
  if (auto written = file.write_all(bytes); !written) {
    return base::fail(std::move(written).error().with_context(writing));
  }
  if (auto synced = file.sync(); !synced) {
    return base::fail(std::move(synced).error().with_context("flushing " + temp.string()));
  }
  if (auto closed = file.close(); !closed) {
    return base::fail(std::move(closed).error().with_context(writing));
  }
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
