// engine::hash_file of a 1 GiB file against OpenSSL's SHA-256 reading the
// same 1 MiB blocks (the like-for-like anchor) and `openssl dgst -sha256`
// (which reads 8 KiB at a time), all with the file in the page cache.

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
  std::vector<double> openssl_times, sha_times, hash_times;
  for (int round = 0; round < kRounds; ++round) {
    const double openssl = run_timed({"openssl", "dgst", "-sha256", file.string()});
    const double sha = openssl_sha256_1mib({file});
    if (openssl < 0 || sha < 0) {
      std::fprintf(stderr, "openssl failed\n");
      return 1;
    }
    openssl_times.push_back(openssl);
    sha_times.push_back(sha);
    const auto start = Clock::now();
    auto digest = engine::hash_file(file, cancel, {});
    const double took = seconds_since(start);
    if (!digest) {
      std::fprintf(stderr, "hash failed: %s\n", digest.error().message().c_str());
      return 1;
    }
    hash_times.push_back(took);
    std::printf(
        "round %d: openssl dgst %.3f s (%.0f MiB/s), OpenSSL SHA-256 in 1 MiB reads %.3f s "
        "(%.0f MiB/s), engine::hash_file %.3f s (%.0f MiB/s) (load %s)\n",
        round + 1, openssl, 1024 / openssl, sha, 1024 / sha, took, 1024 / took,
        load_text().c_str());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const auto minimum = [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  };
  std::printf(
      "median: openssl dgst -sha256 %.0f MiB/s, OpenSSL SHA-256 in 1 MiB reads %.0f MiB/s, "
      "engine::hash_file %.0f MiB/s\n",
      1024 / median(openssl_times), 1024 / median(sha_times), 1024 / median(hash_times));
  // Each round's own ratio, the two hashings having run side by side under
  // the same load.
  std::vector<double> pair_speeds;
  pair_speeds.reserve(hash_times.size());
  for (std::size_t i = 0; i < hash_times.size(); ++i) {
    pair_speeds.push_back(sha_times[i] / hash_times[i]);
  }
  std::printf(
      "speed of engine::hash_file / OpenSSL SHA-256 in the same 1 MiB reads: %.2fx by medians, "
      "%.2fx by minima; each round min %.2fx, median %.2fx (goal: as fast as OpenSSL's SHA-256, "
      ">= 0.95x)\n",
      median(sha_times) / median(hash_times), minimum(sha_times) / minimum(hash_times),
      minimum(pair_speeds), median(pair_speeds));
  std::printf(
      "against openssl dgst, whose 8 KiB reads cost it system calls: %.2fx by medians (not a "
      "measure of the hashing)\n",
      median(openssl_times) / median(hash_times));
  return 0;
}
