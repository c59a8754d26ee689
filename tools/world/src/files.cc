/*
 * Whole-file reading and writing for the publisher and the checker, with failures turned into text
 * that names the path. Contents are held in memory in one piece.
 */
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

namespace world {

base::Result<std::string, std::string> read_file(const std::filesystem::path& path) {
  // stdio rather than stream iterators, which g++ 12 flags at -O2.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return base::fail("reading " + path.string() + ": " + std::strerror(errno));
  std::string bytes;
  char block[65536];
  // fread gives 0 both at the end of the file and on an error; the ferror test after the loop
  // tells the two apart.
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) bytes.append(block, got);
  if (std::ferror(file.get())) return base::fail("reading " + path.string() + ": read failed");
  return bytes;
}

base::Result<void, std::string> write_file(const std::filesystem::path& path,
                                           std::string_view bytes) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return base::fail("writing " + path.string() + ": " + error.message());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test, because buffered bytes may reach the disk only now and a full disk
  // would show up here.
  out.close();
  if (!out) return base::fail("writing " + path.string() + ": write failed");
  return {};
}

}  // namespace world
