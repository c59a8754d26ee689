#pragma once

// The bytes of a file as a test reads them back; empty when it cannot be
// read. stdio, because stream iterators draw warnings from g++ 12 at -O2.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace world::test {

inline std::string read_back(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  std::string bytes;
  if (!file) return bytes;
  char block[65536];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) bytes.append(block, got);
  return bytes;
}

}  // namespace world::test
