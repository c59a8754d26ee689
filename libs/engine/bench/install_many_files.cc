// Builds of many small files and a large manifest, each engine figure run
// beside its anchor in the same run:
//   - a fresh install of 20,000 files of 16 KiB against `curl --parallel`
//     fetching the same files plus `openssl dgst -sha256` over them;
//   - with 10 ms waited before every answer, 1,000 such files against
//     `curl --parallel --parallel-max 8`;
//   - a repair (the installed build verified in place) against
//     `find | xargs openssl dgst -sha256` over the build folder.

#include "engine/check.h"
#include "engine/layout.h"
#include "engine/plan.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"
#include "install_site.h"
#include "manifest/verify.h"
#include "platform/clock.h"
#include "testsupport/temp_folder.h"

namespace engine::bench {
namespace {

constexpr int kSmallFiles = 20000;
constexpr std::uint64_t kSmallSize = 16 * 1024;
constexpr int kLatencyFiles = 1000;

std::vector<BuildFile> make_small_files(const std::filesystem::path& blobs, int count) {
  std::vector<BuildFile> files;
  files.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    files.push_back(
        make_build_file(blobs, spread_path(i), kSmallSize, static_cast<std::uint64_t>(i)));
  }
  return files;
}

bool failed(double seconds, const char* what) {
  if (seconds >= 0) return false;
  std::fprintf(stderr, "%s failed\n", what);
  return true;
}

}  // namespace

int many_small_files_figures(bool repair_only) {
  BenchDir dir;
  const auto blobs = dir.path() / "blobs";
  std::filesystem::create_directories(blobs);
  std::printf("making %d files of %llu KiB...\n", kSmallFiles,
              static_cast<unsigned long long>(kSmallSize / 1024));
  const std::vector<BuildFile> files = make_small_files(blobs, kSmallFiles);
  Site site;
  const Site::Published build = site.publish(1, files);
  const auto install = dir.path() / "data" / "client";
  const auto out = dir.path() / "curl";

  // Fresh installs against curl --parallel + openssl dgst.
  constexpr int kRounds = 5;
  std::vector<double> tools, fetched, hashed, installs;
  if (repair_only) installs.push_back(apply_timed(site.config(install), build));
  for (int round = 0; round < kRounds && !repair_only; ++round) {
    std::filesystem::create_directories(out);
    const double f = curl_parallel(curl_list(dir.path(), site, files, files.size(), out), 50);
    const double h = hash_folder(out);
    std::filesystem::remove_all(out);
    if (failed(f, "curl") || failed(h, "openssl")) return 1;
    fetched.push_back(f);
    hashed.push_back(h);
    tools.push_back(f + h);
    std::filesystem::remove_all(install);
    installs.push_back(apply_timed(site.config(install), build));
    std::printf(
        "round %d: curl --parallel %.2f s + openssl dgst %.2f s, engine::apply_build %.2f s\n",
        round + 1, f, h, installs.back());
  }
  if (!repair_only) {
    std::printf("fresh install of %d files of 16 KiB:\n", kSmallFiles);
    print_runs("curl --parallel + openssl dgst", tools);
    print_runs("engine::apply_build", installs);
    print_ratio("fresh install / (curl --parallel + openssl dgst)", installs, tools, "<= 1.5x");
  }

  // A repair of the build the last round installed: everything verified in
  // place, nothing fetched. Against the same hashing one process at a time
  // and eight at a time, taking turns.
  const auto folder = build_dir(channel_root(install, "dev"), 1);
  std::vector<double> repairs, folder_hashes, parallel_hashes;
  for (int round = 0; round < kRounds; ++round) {
    const double h = hash_folder(folder);
    const double p = hash_folder(folder, 8);
    if (failed(h, "openssl") || failed(p, "openssl")) return 1;
    folder_hashes.push_back(h);
    parallel_hashes.push_back(p);
    repairs.push_back(repair_timed(site.config(install)));
    std::printf(
        "round %d: find | xargs openssl dgst %.2f s, the same with xargs -P8 %.2f s, repair "
        "%.2f s (load %s)\n",
        round + 1, h, p, repairs.back(), load_text().c_str());
  }
  std::printf("repair of %d files of 16 KiB:\n", kSmallFiles);
  print_runs("find | xargs openssl dgst -sha256", folder_hashes);
  print_runs("find | xargs -P8 openssl dgst -sha256", parallel_hashes);
  print_runs("engine::repair_current", repairs);
  print_ratio("repair / (find | xargs openssl dgst)", repairs, folder_hashes, "<= 1.25x");
  print_ratio("repair / (find | xargs -P8 openssl dgst)", repairs, parallel_hashes, "<= 0.9x");
  std::filesystem::remove_all(install);
  if (repair_only) return 0;

  // 10 ms before every answer: one file at a time would be bound by it.
  Site far;
  far.answer_delay = std::chrono::milliseconds(10);
  const std::vector<BuildFile> few(files.begin(), files.begin() + kLatencyFiles);
  const Site::Published far_build = far.publish(1, few);
  constexpr int kLatencyRounds = 5;
  std::vector<double> curl8, far_installs;
  for (int round = 0; round < kLatencyRounds; ++round) {
    std::filesystem::create_directories(out);
    const double f = curl_parallel(curl_list(dir.path(), far, few, few.size(), out), 8);
    std::filesystem::remove_all(out);
    if (failed(f, "curl")) return 1;
    curl8.push_back(f);
    std::filesystem::remove_all(install);
    far_installs.push_back(apply_timed(far.config(install), far_build));
  }
  std::printf("fresh install of %d files of 16 KiB, 10 ms before each answer:\n", kLatencyFiles);
  print_runs("curl --parallel --parallel-max 8", curl8);
  print_runs("engine::apply_build", far_installs);
  print_ratio("fresh install / curl --parallel-max 8", far_installs, curl8, "<= 1.5x");
  return 0;
}

}  // namespace engine::bench
