#pragma once

// What both engine benchmarks share: a 1 GiB file in a temporary folder
// that is removed afterwards, a timer, and the external tool to compare
// against, started without a shell.

#include <fcntl.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The anchor of the engine's own hashing: OpenSSL's SHA-256 over read(2)s
// of 1 MiB, the block the engine reads. `openssl dgst` reads 8 KiB at a
// time, which costs it system calls the engine does not make, so beside it
// alone the engine would look faster than the hashing is. The seconds it
// took, or -1 when the file could not be read.
inline double openssl_sha256_1mib(const std::vector<std::filesystem::path>& paths) {
  std::vector<unsigned char> block(1 << 20);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const auto start = Clock::now();
  bool ok = context != nullptr;
  for (const auto& path : paths) {
    if (!ok) break;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
      ok = false;
      break;
    }
    while (true) {
      const ssize_t got = ::read(fd, block.data(), block.size());
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      EVP_DigestUpdate(context, block.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    ::close(fd);
  }
  const double took = seconds_since(start);
  EVP_MD_CTX_free(context);
  return ok ? took : -1;
}

// What a player would type to hash a folder of files: `find | xargs
// openssl dgst -sha256`, with `parallel` processes at once. Each process
// gets an eighth of its share of the files, so the work stays spread when
// the files differ in size.
inline double hash_folder(const std::filesystem::path& folder, int parallel = 1) {
  if (parallel <= 1) {
    return run_timed({"sh", "-c", "find \"$0\" -type f -print0 | xargs -0 openssl dgst -sha256",
                      folder.string()});
  }
  return run_timed({"sh", "-c",
                    "n=$(find \"$0\" -type f | wc -l); k=$(( (n + $1 * 8 - 1) / ($1 * 8) )); "
                    "find \"$0\" -type f -print0 | xargs -0 -P \"$1\" -n \"$k\" openssl dgst "
                    "-sha256",
                    folder.string(), std::to_string(parallel)});
}

// The machine's load averages as uptime shows them, to read a figure by.
inline std::string load_text() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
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
// returned (KiB), and nothing else changes.
inline long restart_peak_rss() {
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  return status_kib("VmRSS");
}

// The same from rest: freed heap is handed back first, so what a measured
// step takes cannot hide in memory an earlier step left free.
inline long reset_peak_rss() {
  malloc_trim(0);
  return restart_peak_rss();
}

}  // namespace engine::bench
