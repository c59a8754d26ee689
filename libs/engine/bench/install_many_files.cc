// Builds of many small files and a large manifest, each engine figure run
// beside its anchor in the same run:
//   - a fresh install of 20,000 files of 16 KiB against `curl --parallel`
//     fetching the same files plus `openssl dgst -sha256` over them;
//   - with 10 ms waited before every answer, 1,000 such files against
//     `curl --parallel --parallel-max 8`;
//   - a repair (the installed build verified in place) against
//     `find | xargs openssl dgst -sha256` over the build folder;
//   - the peak memory of a check and of an update of a 100,000-file build
//     in which one file changed, in three rounds, against what the check
//     hands back (the manifest's bytes and record).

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
constexpr int kManifestFiles = 100000;

std::string small_path(int i) {
  return "Game/Content/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".pak";
}

std::vector<BuildFile> make_small_files(const std::filesystem::path& blobs, int count) {
  std::vector<BuildFile> files;
  files.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    files.push_back(
        make_build_file(blobs, small_path(i), kSmallSize, static_cast<std::uint64_t>(i)));
  }
  return files;
}

bool failed(double seconds, const char* what) {
  if (seconds >= 0) return false;
  std::fprintf(stderr, "%s failed\n", what);
  return true;
}

}  // namespace

int many_small_files_figures() {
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
  for (int round = 0; round < kRounds; ++round) {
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
  std::printf("fresh install of %d files of 16 KiB:\n", kSmallFiles);
  print_runs("curl --parallel + openssl dgst", tools);
  print_runs("engine::apply_build", installs);
  print_ratio("fresh install / (curl --parallel + openssl dgst)", installs, tools, "<= 1.5x");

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
        "%.2f s\n",
        round + 1, h, p, repairs.back());
  }
  std::printf("repair of %d files of 16 KiB:\n", kSmallFiles);
  print_runs("find | xargs openssl dgst -sha256", folder_hashes);
  print_runs("find | xargs -P8 openssl dgst -sha256", parallel_hashes);
  print_runs("engine::repair_current", repairs);
  print_ratio("repair / (find | xargs openssl dgst)", repairs, folder_hashes, "<= 1.25x");
  print_ratio("repair / (find | xargs -P8 openssl dgst)", repairs, parallel_hashes, "<= 1.0x");
  std::filesystem::remove_all(install);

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

int large_manifest_memory_figures() {
  BenchDir dir;
  Site site;
  const auto install = dir.path() / "data" / "client";
  const auto root = channel_root(install, "dev");
  std::printf("laying out a build of %d files...\n", kManifestFiles);

  // Build 1, laid out as an apply leaves it; build 2 changes one file.
  manifest::Manifest m;
  m.schema = 1;
  m.product = "quennith-client";
  m.channel = "dev";
  m.build = 1;
  m.version = "1.0.1";
  m.commit = "9f2c1ab";
  m.config = "Shipping";
  m.issued_at = "2026-12-01T00:00:00Z";
  m.expires_at = "2036-01-01T00:00:00Z";
  m.min_launcher = "0.1.0";
  m.blob_base = "blobs/";
  for (int i = 0; i < kManifestFiles; ++i) {
    const std::string bytes = "file " + std::to_string(i) + " of the large build\n";
    const std::string path = small_path(i);
    const auto place = build_dir(root, 1) / path;
    std::filesystem::create_directories(place.parent_path());
    std::ofstream(place, std::ios::binary) << bytes;
    m.files.push_back({path, bytes.size(), Sha256::hex_of(bytes)});
    m.total_size += bytes.size();
  }
  m.exe = m.files.front().path;
  const std::string bytes1 = manifest::canonical_json(m);
  if (!save_manifest(root, 1, bytes1, site.signer.sign(bytes1)) ||
      !write_atomic(root / "current", "1\n")) {
    std::fprintf(stderr, "could not lay out build 1\n");
    return 1;
  }
  const std::string changed = "the one changed file of build 2\n";
  m.build = 2;
  m.version = "1.0.2";
  m.issued_at = "2026-12-02T00:00:00Z";
  m.total_size += changed.size() - m.files[0].size;
  m.files.set_size(0, changed.size());
  m.files.set_sha256(0, Sha256::hex_of(changed));
  site.server.serve_bytes("/client/dev/blobs/" + m.files[0].sha256(), changed);
  const std::string bytes2 = manifest::canonical_json(m);
  const std::string signature2 = site.signer.sign(bytes2);
  // Served from files, which the server sends without a copy in this
  // process's memory.
  testsupport::write_file(dir.path() / "manifest.json", bytes2);
  testsupport::write_file(dir.path() / "manifest.json.sig", signature2);
  site.server.serve_file("/client/dev/manifest.json", dir.path() / "manifest.json");
  site.server.serve_file("/client/dev/manifest.json.sig", dir.path() / "manifest.json.sig");
  std::printf("the manifest of build 2: %.1f MiB\n",
              static_cast<double>(bytes2.size()) / (1024.0 * 1024.0));
  const std::uint64_t manifest_bytes = bytes2.size();
  m = {};

  const EngineConfig config = site.config(install);
  const auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
  // Each round checks, then updates build 1 to build 2, then puts build 1
  // back as the current build alone. Both figures count from rest before
  // the check. The update's counts everything the launcher holds while it
  // runs: the check result it keeps for the whole job (the launcher's
  // last check) and what the install job takes of it. The anchor is the
  // size of what the check hands back (the manifest's bytes and record),
  // memory a check cannot do without.
  constexpr int kRounds = 3;
  std::vector<double> check_peaks, held, update_peaks, update_times;
  for (int round = 0; round < kRounds; ++round) {
    const long rest = reset_peak_rss();
    KeptCheck kept;  // as the launcher keeps it
    {
      auto checked = check_channel(config, "dev", platform::system_clock());
      check_peaks.push_back(mib(status_kib("VmHWM") - rest));
      if (!checked || !std::holds_alternative<UpdateAvailable>(checked->outcome)) {
        std::fprintf(stderr, "the check found no update\n");
        return 1;
      }
      kept = std::move(checked->checked);
    }
    // What stays of the check, measured once the heap it freed is handed
    // back; then the peak starts again without handing anything back, as
    // the launcher goes on.
    held.push_back(mib(reset_peak_rss() - rest));
    (void)restart_peak_rss();

    std::atomic<bool> cancel{false};
    NeverStop never;
    JobContext job{cancel, [](const Progress&) {}, never};
    const auto start = Clock::now();
    {
      const KeptCheck taken = kept;  // as the install job takes it
      auto applied =
          apply_build(config, "dev", taken->manifest, taken->signature, taken->manifest_url, job);
      update_times.push_back(seconds_since(start));
      update_peaks.push_back(mib(status_kib("VmHWM") - rest));
      if (!applied) {
        std::fprintf(stderr, "update failed: %s\n", applied.error().message().c_str());
        return 1;
      }
    }
    kept = std::nullopt;
    std::filesystem::remove_all(build_dir(root, 2));
    std::filesystem::remove(saved_manifest_path(root, 2));
    std::filesystem::remove(saved_signature_path(root, 2));
    std::filesystem::remove(root / "previous");
    if (!write_atomic(root / "current", "1\n")) {
      std::fprintf(stderr, "could not put build 1 back\n");
      return 1;
    }
    std::printf(
        "round %d: check %.1f MiB (hands back %.1f MiB), update %.1f MiB in %.2f s, from rest "
        "(load %s)\n",
        round + 1, check_peaks.back(), held.back(), update_peaks.back(), update_times.back(),
        load_text().c_str());
  }
  std::printf("a build of %d files, manifest %.1f MiB, peak RSS above rest:\n", kManifestFiles,
              static_cast<double>(manifest_bytes) / (1024.0 * 1024.0));
  const auto print_mib = [](const char* name, const std::vector<double>& values, const char* goal) {
    std::printf("  %s: min %.1f MiB, median %.1f MiB (%zu runs)%s\n", name, minimum(values),
                median(values), values.size(), goal);
  };
  print_mib("what the check hands back (anchor)", held, "");
  print_mib("a check with an update available", check_peaks, " (goal <= 16 MiB)");
  print_mib("an update of one file, the check result held", update_peaks, " (goal <= 24 MiB)");
  std::printf("  check peak / what it hands back: %.2fx by medians, %.2fx by minima\n",
              median(check_peaks) / median(held), minimum(check_peaks) / minimum(held));
  print_runs("update time (goal <= 3 s)", update_times);
  return 0;
}

}  // namespace engine::bench
