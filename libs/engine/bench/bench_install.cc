// The install engine against the tools a player would compare it with,
// each run beside its anchor in the same run. `bench_install large` gives
// the figures of a 1 GiB build, `small` those of builds of many small
// files, `memory` the peak memory of a check and an update of a
// 100,000-file build, `repair` the repair of 20,000 small files alone; no
// argument gives them all but that last.
//
// On a 1 GiB build of 64 files from the loopback test server:
//   - a fresh install against curl fetching the same files and
//     `openssl dgst -sha256` hashing them, with the apply's peak memory;
//   - under a 50 MiB/s cap, an update in which 5% of the bytes changed
//     against a fresh install of the same build;
//   - a fresh install against the same files fetched by `curl --parallel
//     --parallel-max 8` and hashed by `xargs -P8 openssl dgst -sha256`;
//   - verifying the installed build one file at a time against OpenSSL's
//     SHA-256 reading the same 1 MiB blocks, and the repair of the build
//     against `find | xargs -P8 openssl dgst -sha256`.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bandwidth.h"
#include "engine/layout.h"
#include "engine/verify_file.h"
#include "install_site.h"

namespace {

using namespace engine::bench;

constexpr int kFiles = 64;
constexpr std::uint64_t kFileSize = kFileBytes / kFiles;  // 16 MiB
constexpr std::uint64_t kCap = 50ull << 20;

}  // namespace

int large_build_figures() {
  BenchDir dir;
  const auto blobs = dir.path() / "blobs";
  std::filesystem::create_directories(blobs);
  Site site;
  std::vector<BuildFile> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(make_build_file(blobs, "Game/Content/pak" + std::to_string(i) + ".pak",
                                    kFileSize, static_cast<std::uint64_t>(i)));
  }
  const Site::Published build1 = site.publish(1, files);

  // Fresh installs, taking turns with two anchors fetching and hashing the
  // same files: curl one file after the other, then one `openssl dgst`
  // over them; and `curl --parallel --parallel-max 8`, as many streams as
  // the engine opens, then `xargs -P8 openssl dgst -sha256`.
  constexpr int kRounds = 5;
  std::vector<double> tool_times, parallel_times, apply_times;
  long peak_above_rest_kib = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto out = dir.path() / "curl";
    std::filesystem::create_directories(out);
    std::vector<std::string> curl = {"curl", "-s", "-f", "--noproxy", "*"};
    std::vector<std::string> dgst = {"openssl", "dgst", "-sha256"};
    for (int i = 0; i < kFiles; ++i) {
      const std::string target = (out / std::to_string(i)).string();
      curl.insert(curl.end(), {"-o", target, site.blob_url(files[static_cast<std::size_t>(i)])});
      dgst.push_back(target);
    }
    const double fetched = run_timed(curl);
    const double hashed = run_timed(dgst);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const double fetched8 = curl_parallel(curl_list(dir.path(), site, files, files.size(), out), 8);
    const double hashed8 = hash_folder(out, 8);
    std::filesystem::remove_all(out);
    if (fetched < 0 || hashed < 0 || fetched8 < 0 || hashed8 < 0) {
      std::fprintf(stderr, "curl or openssl failed\n");
      return 1;
    }
    tool_times.push_back(fetched + hashed);
    parallel_times.push_back(fetched8 + hashed8);

    const auto install = dir.path() / "data" / "client";
    const engine::EngineConfig config = site.config(install);
    const long rest = reset_peak_rss();
    const double took = apply_timed(config, build1);
    peak_above_rest_kib = std::max(peak_above_rest_kib, status_kib("VmHWM") - rest);
    apply_times.push_back(took);
    std::filesystem::remove_all(install);
    std::printf(
        "round %d: curl + openssl dgst %.2f s (%.2f + %.2f), curl --parallel-max 8 + xargs -P8 "
        "openssl dgst %.2f s (%.2f + %.2f), engine::apply_build %.2f s (load %s)\n",
        round + 1, fetched + hashed, fetched, hashed, fetched8 + hashed8, fetched8, hashed8, took,
        load_text().c_str());
  }
  std::printf("fresh install of %d files of 16 MiB:\n", kFiles);
  print_runs("curl + openssl dgst, one at a time", tool_times);
  print_runs("curl --parallel-max 8 + xargs -P8 openssl dgst", parallel_times);
  print_runs("engine::apply_build", apply_times);
  print_ratio("fresh install / (curl + openssl dgst)", apply_times, tool_times, "<= 1.25x");
  print_ratio("fresh install / (curl --parallel-max 8 + xargs -P8 openssl dgst)", apply_times,
              parallel_times, "<= 1.0x");
  std::printf("peak RSS above rest during an apply: %.1f MiB (goal < 64 MiB)\n",
              static_cast<double>(peak_above_rest_kib) / 1024.0);

  // Under the cap: a fresh install, then an update in which 5% of the bytes
  // changed (three whole files and a fifth of another's size).
  std::vector<BuildFile> changed_files = files;
  std::vector<BuildFile> changed;
  for (int i = 0; i < 3; ++i) {
    changed_files[static_cast<std::size_t>(i)] =
        make_build_file(blobs, files[static_cast<std::size_t>(i)].path, kFileSize,
                        1000 + static_cast<std::uint64_t>(i));
    changed.push_back(changed_files[static_cast<std::size_t>(i)]);
  }
  changed_files[3] = make_build_file(blobs, files[3].path, kFileSize / 5, 2000);
  changed.push_back(changed_files[3]);
  std::uint64_t changed_bytes = 0;
  for (const BuildFile& f : changed) changed_bytes += f.size;
  const Site::Published build2 = site.publish(2, changed_files);

  const auto capped_install = dir.path() / "capped" / "client";
  engine::EngineConfig capped = site.config(capped_install);
  capped.downloader.limiter->set_limit(kCap);
  const double capped_fresh = apply_timed(capped, build1);
  const std::uint64_t sent_before = site.bytes_sent(files) + site.bytes_sent(changed);
  const double update = apply_timed(capped, build2);
  const std::uint64_t update_sent = site.bytes_sent(files) + site.bytes_sent(changed) - sent_before;
  std::printf(
      "with a 50 MiB/s cap: fresh install %.2f s, update of %.1f%% of the bytes %.2f s\n",
      capped_fresh,
      100.0 * static_cast<double>(changed_bytes) / static_cast<double>(build2.manifest.total_size),
      update);
  std::printf("update downloaded %llu bytes, the changed files hold %llu\n",
              static_cast<unsigned long long>(update_sent),
              static_cast<unsigned long long>(changed_bytes));
  std::printf("fresh install / update under the cap: %.2fx (goal >= 5x)\n", capped_fresh / update);

  // Verifying the installed build. The repair (the whole build verified in
  // place, nothing fetched) against `find | xargs -P8 openssl dgst -sha256`
  // over its folder; and engine::verify_file, one file after the other,
  // against OpenSSL's SHA-256 reading the same 1 MiB blocks.
  const auto build_folder = engine::build_dir(engine::channel_root(capped_install, "dev"), 2);
  std::vector<std::filesystem::path> places;
  for (const BuildFile& f : changed_files) places.push_back(build_folder / f.path);
  std::vector<double> verify_times, sha_times, repair_times, xargs_times;
  for (int round = 0; round < kRounds; ++round) {
    const double hashed = openssl_sha256_1mib(places);
    const double hashed8 = hash_folder(build_folder, 8);
    if (hashed < 0 || hashed8 < 0) {
      std::fprintf(stderr, "openssl failed\n");
      return 1;
    }
    std::atomic<bool> cancel{false};
    const auto start = Clock::now();
    for (const BuildFile& f : changed_files) {
      auto good = engine::verify_file(build_folder / f.path, f.size, f.sha256, cancel,
                                      [](std::uint64_t) {});
      if (!good || !*good) {
        std::fprintf(stderr, "verification failed for %s\n", f.path.c_str());
        return 1;
      }
    }
    const double verified = seconds_since(start);
    const double repaired = repair_timed(capped);
    sha_times.push_back(hashed);
    verify_times.push_back(verified);
    xargs_times.push_back(hashed8);
    repair_times.push_back(repaired);
    std::printf(
        "round %d: OpenSSL SHA-256 in 1 MiB reads %.2f s, engine::verify_file over the build "
        "%.2f s; find | xargs -P8 openssl dgst %.2f s, repair %.2f s (load %s)\n",
        round + 1, hashed, verified, hashed8, repaired, load_text().c_str());
  }
  print_runs("OpenSSL SHA-256, 1 MiB reads", sha_times);
  print_runs("engine::verify_file", verify_times);
  std::printf(
      "verify speed / OpenSSL SHA-256 speed, one file at a time: %.2fx by medians, %.2fx by "
      "minima (goal: as fast as OpenSSL's SHA-256, >= 0.95x)\n",
      median(sha_times) / median(verify_times), minimum(sha_times) / minimum(verify_times));
  std::printf("repair of %d files of 16 MiB:\n", kFiles);
  print_runs("find | xargs -P8 openssl dgst -sha256", xargs_times);
  print_runs("engine::repair_current", repair_times);
  print_ratio("repair / (find | xargs -P8 openssl dgst)", repair_times, xargs_times, "<= 1.0x");
  return 0;
}

int main(int argc, char** argv) {
  if (engine::bench::is_update_job(argc, argv)) return engine::bench::update_job(argv);
  const char* only = argc > 1 ? argv[1] : "";
  const auto wanted = [&](const char* name) {
    return *only == '\0' || std::strcmp(only, name) == 0;
  };
  int failed = 0;
  if (wanted("small")) failed |= engine::bench::many_small_files_figures(false);
  if (std::strcmp(only, "repair") == 0) failed |= engine::bench::many_small_files_figures(true);
  if (wanted("update")) failed |= engine::bench::update_figures();
  if (wanted("large")) failed |= large_build_figures();
  return failed;
}
