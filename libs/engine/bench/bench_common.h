#pragma once

// What both engine benchmarks share: a 1 GiB file in a temporary folder
// that is removed afterwards, a timer, and the external tool to compare
// against, started without a shell.

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"

extern char** environ;

namespace engine::bench {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kFileBytes = 1ull << 30;

// A temporary folder removed afterwards; named so that one a killed run
// left behind tells whose it was.
class BenchDir : public testsupport::TempFolder {
 public:
  BenchDir() : TempFolder("qn-bench") {}
};

// 1 GiB that no block repeats, so nothing below can shortcut it.
inline void make_file(const std::filesystem::path& path) {
  std::vector<char> block(1 << 20);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t done = 0; done < kFileBytes; done += block.size()) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      for (std::size_t k = 0; k < 8; ++k) block[i + k] = static_cast<char>(state >> (8 * k));
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the program found in PATH; the seconds it took, or -1 when it failed.
inline double run_timed(std::vector<std::string> args, const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double took = seconds_since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

inline long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// Starts a new peak: VmHWM falls back to the present RSS, which is
// returned (KiB). Freed heap is handed back first, so what a measured step
// takes cannot hide in memory an earlier step left free.
inline long reset_peak_rss() {
  malloc_trim(0);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  return status_kib("VmRSS");
}

}  // namespace engine::bench
