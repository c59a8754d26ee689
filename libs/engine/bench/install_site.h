#pragma once

// What the install benchmarks share: build files made from seeds, a
// loopback site that signs and serves builds, one timed apply, and the
// figures of several runs.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine/apply.h"
#include "engine/config.h"
#include "engine/download.h"
#include "engine/hash.h"
#include "engine/repair.h"
#include "manifest/canonical.h"
#include "manifest/keys.h"
#include "semver/version.h"
#include "testserver/server.h"
#include "testsigner/testsigner.h"
#include "url/url.h"

namespace engine::bench {

struct BuildFile {
  std::string path;  // in the build
  std::filesystem::path source;
  std::uint64_t size = 0;
  std::string sha256;
};

// Bytes that never repeat a block, from a seed of their own.
inline void make_content(const std::filesystem::path& path, std::uint64_t size,
                         std::uint64_t seed) {
  std::vector<char> block(1 << 20);
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ (seed * 0xBF58476D1CE4E5B9ull);
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t done = 0; done < size; done += block.size()) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      for (std::size_t k = 0; k < 8; ++k) block[i + k] = static_cast<char>(state >> (8 * k));
    }
    const std::uint64_t n = std::min<std::uint64_t>(block.size(), size - done);
    out.write(block.data(), static_cast<std::streamsize>(n));
  }
}

inline BuildFile make_build_file(const std::filesystem::path& blobs, std::string path,
                                 std::uint64_t size, std::uint64_t seed) {
  const auto source = blobs / ("seed-" + std::to_string(seed));
  make_content(source, size, seed);
  std::atomic<bool> cancel{false};
  auto sha = engine::hash_file(source, cancel, [](std::uint64_t) {});
  if (!sha) std::abort();
  return {std::move(path), source, size, *sha};
}

struct Site {
  testserver::Server server{testserver::Options{.handler_bound = std::chrono::minutes(10)}};
  testsigner::KeyPair signer = testsigner::KeyPair::generate();
  // Waited before every answer of a blob, as a real network's round trip.
  testserver::Millis answer_delay{0};

  std::string blob_url(const BuildFile& f) { return server.url("/client/dev/blobs/" + f.sha256); }

  struct Published {
    manifest::Manifest manifest;
    std::string bytes, signature;
    url::Url url;
  };

  Published publish(std::uint64_t build, const std::vector<BuildFile>& files) {
    manifest::Manifest m;
    m.schema = 1;
    m.product = "quennith-client";
    m.channel = "dev";
    m.build = build;
    m.version = "1.0." + std::to_string(build);
    m.commit = "9f2c1ab";
    m.config = "Shipping";
    m.issued_at = "2026-12-01T00:00:00Z";
    m.expires_at = "2036-01-01T00:00:00Z";
    m.min_launcher = "0.1.0";
    m.exe = files.front().path;
    m.blob_base = "blobs/";
    for (const BuildFile& f : files) {
      m.files.push_back({f.path, f.size, f.sha256});
      m.total_size += f.size;
      if (answer_delay.count() == 0) {
        server.serve_file("/client/dev/blobs/" + f.sha256, f.source);
      } else {
        testserver::Script late;
        late.file = f.source;
        late.ranges = true;
        late.stall_before_head = answer_delay;
        server.script("/client/dev/blobs/" + f.sha256, late);
      }
    }
    Published p{m, manifest::canonical_json(m), "",
                *url::parse(server.url("/client/dev/manifest.json"))};
    p.signature = signer.sign(p.bytes);
    return p;
  }

  engine::EngineConfig config(const std::filesystem::path& install) const {
    return engine::EngineConfig{*url::parse(server.url("/")),
                                *semver::parse("0.1.1"),
                                install.parent_path(),
                                install,
                                *manifest::trusted_keys({signer.public_key_text()}),
                                std::nullopt,
                                nullptr,
                                engine::new_downloader(true)};
  }

  std::uint64_t bytes_sent(const std::vector<BuildFile>& files) const {
    std::uint64_t sum = 0;
    for (const BuildFile& f : files) sum += server.bytes_sent("/client/dev/blobs/" + f.sha256);
    return sum;
  }
};

// curl's own list of transfers: the files would not fit on a command line.
inline std::filesystem::path curl_list(const std::filesystem::path& dir, Site& site,
                                       const std::vector<BuildFile>& files, std::size_t count,
                                       const std::filesystem::path& out) {
  const auto list = dir / "curl-list";
  std::ofstream config(list);
  for (std::size_t i = 0; i < count; ++i) {
    config << "url = \"" << site.blob_url(files[i]) << "\"\noutput = \""
           << (out / std::to_string(i)).string() << "\"\n";
  }
  return list;
}

inline double curl_parallel(const std::filesystem::path& list, int parallel_max) {
  return run_timed({"curl", "-s", "--no-progress-meter", "-f", "--noproxy", "*", "--parallel",
                    "--parallel-max", std::to_string(parallel_max), "-K", list.string()});
}

// The seconds an engine job took, `run` being given the job's context; the
// benchmark ends when the job fails.
template <typename Run>
double job_timed(const char* what, const Run& run) {
  std::atomic<bool> cancel{false};
  engine::JobContext job{cancel, [](const engine::Progress&) {}};
  const auto start = Clock::now();
  auto done = run(job);
  const double took = seconds_since(start);
  if (!done) {
    std::fprintf(stderr, "%s failed: %s\n", what, done.error().message().c_str());
    std::exit(1);
  }
  return took;
}

inline double apply_timed(const engine::EngineConfig& config, const Site::Published& p) {
  return job_timed("apply", [&](engine::JobContext& job) {
    return engine::apply_build(config, "dev", p.manifest, p.bytes, p.signature, p.url, job);
  });
}

// The repair as the launcher's repair job runs it: the current build's
// saved manifest read and proven, then every file verified in place.
inline double repair_timed(const engine::EngineConfig& config) {
  return job_timed("repair", [&](engine::JobContext& job) {
    return engine::repair_current(config, "dev", job);
  });
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// "name: min X s, median Y s (n runs)".
inline void print_runs(const char* name, const std::vector<double>& values) {
  std::printf("  %s: min %.3f s, median %.3f s (%zu runs)\n", name, minimum(values), median(values),
              values.size());
}

// The ratio of two sets of runs taken in turns, A B A B: by their medians,
// by their minima, and the min and median of the ratio within each pair,
// which a load that changes between rounds moves the least.
inline void print_ratio(const char* name, const std::vector<double>& engine,
                        const std::vector<double>& anchor, const char* goal) {
  std::vector<double> pairs;
  pairs.reserve(engine.size());
  for (std::size_t i = 0; i < engine.size() && i < anchor.size(); ++i) {
    pairs.push_back(engine[i] / anchor[i]);
  }
  std::printf(
      "%s: %.2fx by medians, %.2fx by minima; each pair min %.2fx, median %.2fx (goal %s)\n", name,
      median(engine) / median(anchor), minimum(engine) / minimum(anchor), minimum(pairs),
      median(pairs), goal);
}

// The figures of builds of many small files (install_many_files.cc) and
// of the update of a large build (install_update.cc); nonzero when a run
// failed.
int many_small_files_figures(bool repair_only);
int update_figures();

// The path of file i of a benchmark's build: consecutive files in
// different folders, as a real build spreads them. A real build's folders
// each hold a few of its files, met here and there through the manifest:
// consecutive files land in different folders, 100 of them two deep.
inline std::string spread_path(int i) {
  const std::uint32_t mixed = static_cast<std::uint32_t>(i) * 2654435761u;
  const std::uint32_t folder = (mixed >> 8) % 100;
  return "Game/Content/p" + std::to_string(folder / 10) + "/q" + std::to_string(folder % 10) +
         "/f" + std::to_string(i) + ".pak";
}

// The update job's process of its own (install_update.cc), started by
// update_figures as this program with its flag.
bool is_update_job(int argc, char** argv);
int update_job(char** argv);

}  // namespace engine::bench
