// engine::hash_file of a 1 GiB file against `openssl dgst -sha256` of the
// same file, both with the file in the page cache.

#include <fcntl.h>

#include <algorithm>
#include <cstdio>

#include "bench_common.h"
#include "engine/hash.h"

int main() {
  using namespace engine::bench;
  BenchDir dir;
  const auto file = dir.path() / "file.bin";
  make_file(file);
  engine::CancelFlag cancel{false};
  // One pass to bring the whole file into the page cache.
  if (!engine::hash_file(file, cancel, {})) return 1;

  constexpr int kRounds = 5;
  std::vector<double> openssl_times, hash_times;
  for (int round = 0; round < kRounds; ++round) {
    const double openssl = run_timed({"openssl", "dgst", "-sha256", file.string()});
    if (openssl < 0) {
      std::fprintf(stderr, "openssl failed\n");
      return 1;
    }
    openssl_times.push_back(openssl);
    const auto start = Clock::now();
    auto digest = engine::hash_file(file, cancel, {});
    const double took = seconds_since(start);
    if (!digest) {
      std::fprintf(stderr, "hash failed: %s\n", digest.error().message().c_str());
      return 1;
    }
    hash_times.push_back(took);
    std::printf(
        "round %d: openssl dgst %.3f s (%.0f MiB/s), engine::hash_file %.3f s (%.0f MiB/s)\n",
        round + 1, openssl, 1024 / openssl, took, 1024 / took);
  }
  std::sort(openssl_times.begin(), openssl_times.end());
  std::sort(hash_times.begin(), hash_times.end());
  const double openssl = openssl_times[kRounds / 2];
  const double hash = hash_times[kRounds / 2];
  std::printf("median: openssl dgst -sha256 %.0f MiB/s, engine::hash_file %.0f MiB/s\n",
              1024 / openssl, 1024 / hash);
  std::printf("speed ratio engine::hash_file / openssl dgst: %.2fx (goal >= 0.9x)\n",
              openssl / hash);
  return 0;
}
