#pragma once

// A fresh folder under the system's temporary folder for one test (or one
// test program), removed with everything in it when it goes; and plain file
// reads and writes, so that checks do not go through the code under test.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace testsupport {

class TempFolder {
 public:
  // `prefix` starts the folder's name, so that a folder a killed test left
  // behind tells whose it was.
  explicit TempFolder(
      std::string_view prefix = "qn-test",
      const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "testsupport: cannot create a folder %s\n", pattern.c_str());
      std::abort();
    }
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Tests leave folders without permissions behind: each is opened again
    // before the walk goes into it, or nothing below it could be removed.
    // Links are not followed, so nothing outside is touched.
    const auto reopen = [&](const fs::path& folder) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    };
    reopen(path_);
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored) && it->is_directory(ignored)) reopen(it->path());
    }
    fs::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` as the whole of the file, making the folders above it.
// A test cannot go on without its input, so a failure ends the program.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const bool written =
      f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f == nullptr || std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "testsupport: cannot write %s\n", path.c_str());
    std::abort();
  }
}

// The content of a file; empty when it cannot be read. Read in pieces, so
// that files whose size the system does not know (those of /proc) come
// whole.
inline std::string read_file(const std::filesystem::path& path) {
  std::string content;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return content;
  char piece[65536];
  std::size_t n = 0;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) content.append(piece, n);
  std::fclose(f);
  return content;
}

}  // namespace testsupport
