// The update of a large build by one changed file, as the launcher runs it
// (the check, then the apply of what the check kept), against what the same
// file work costs the tools: `cp -al` of the old build into the new folder,
// then `xargs -P8 openssl dgst -sha256` over it. Each round runs the two in
// turn; the engine's side runs in a process of its own started for the
// round, so its memory counts from a fresh process's rest, and beside it
// the same job on a build of one file, whose peak is what any first job
// costs: the figure of the 100,000 files is the difference.

#include <sstream>

#include "engine/check.h"
#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"
#include "install_site.h"
#include "platform/heap.h"
#include "platform/process.h"
#include "testsupport/temp_folder.h"

namespace engine::bench {
namespace {

constexpr int kUpdateFiles = 100000;
constexpr std::uint64_t kUpdateFileSize = 128;
constexpr const char* kUpdateJobFlag = "--update-job";

// One channel laid out as an apply leaves it: build 1 current, its files
// on disk and its manifest saved; build 2, in which file 0 changed, served.
struct UpdatableChannel {
  Site site;
  std::filesystem::path install;
  std::filesystem::path root;
};

std::string content_of(int i) {
  std::string bytes = "file " + std::to_string(i) + " of the build\n";
  bytes.resize(kUpdateFileSize, '.');
  return bytes;
}

void lay_out(UpdatableChannel& channel, const std::filesystem::path& dir, int count) {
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
  for (int i = 0; i < count; ++i) {
    const std::string bytes = content_of(i);
    const std::string path = spread_path(i);
    const auto place = build_dir(channel.root, 1) / path;
    std::filesystem::create_directories(place.parent_path());
    std::ofstream(place, std::ios::binary) << bytes;
    m.files.push_back({path, bytes.size(), Sha256::hex_of(bytes)});
    m.total_size += bytes.size();
  }
  m.exe = m.files.front().path;
  const std::string bytes1 = manifest::canonical_json(m);
  if (!save_manifest(channel.root, 1, bytes1, channel.site.signer.sign(bytes1)) ||
      !write_atomic(channel.root / "current", "1\n")) {
    std::fprintf(stderr, "could not lay out build 1\n");
    std::exit(1);
  }
  std::string changed = "the one changed file of build 2\n";
  changed.resize(kUpdateFileSize, '.');
  m.build = 2;
  m.version = "1.0.2";
  m.issued_at = "2026-12-02T00:00:00Z";
  m.files.set_sha256(0, Sha256::hex_of(changed));
  channel.site.server.serve_bytes("/client/dev/blobs/" + m.files[0].sha256(), changed);
  const std::string bytes2 = manifest::canonical_json(m);
  // Served from files, which the server sends without a copy in memory.
  const auto published = dir / "manifest.json";
  testsupport::write_file(published, bytes2);
  testsupport::write_file(published.string() + ".sig", channel.site.signer.sign(bytes2));
  channel.site.server.serve_file("/client/dev/manifest.json", published);
  channel.site.server.serve_file("/client/dev/manifest.json.sig", published.string() + ".sig");
}

// Build 1 the current build alone again, as before the round's update.
void put_back(const UpdatableChannel& channel) {
  std::filesystem::remove_all(build_dir(channel.root, 2));
  std::filesystem::remove(saved_manifest_path(channel.root, 2));
  std::filesystem::remove(saved_signature_path(channel.root, 2));
  std::filesystem::remove(channel.root / "previous");
  if (!write_atomic(channel.root / "current", "1\n")) {
    std::fprintf(stderr, "could not put build 1 back\n");
    std::exit(1);
  }
}

struct UpdateRun {
  double check_seconds = 0;
  double apply_seconds = 0;
  double check_mib = 0;   // peak above rest during the check
  double update_mib = 0;  // peak above rest during check and apply
};

// The engine's side of a round, in a fresh process of its own.
UpdateRun update_in_child(const UpdatableChannel& channel, const std::filesystem::path& dir) {
  const std::filesystem::path result = dir / "update-result";
  platform::ProcessSpec spec;
  spec.program = "/proc/self/exe";
  spec.arguments = {kUpdateJobFlag, channel.site.server.url("/"),
                    channel.site.signer.public_key_text(), channel.install.string(),
                    result.string()};

  auto child = platform::start_process(spec);
  if (!child) {
    std::fprintf(stderr, "the update job did not start\n");
    std::exit(1);
  }
  auto ended = (*child)->wait();
  if (!ended || !ended->success()) {
    std::fprintf(stderr, "the update job failed\n");
    std::exit(1);
  }
  std::istringstream in(testsupport::read_file(result));
  UpdateRun run;
  in >> run.check_seconds >> run.apply_seconds >> run.check_mib >> run.update_mib;
  std::filesystem::remove(result);
  put_back(channel);
  return run;
}

double anchor_round(const UpdatableChannel& channel, const std::filesystem::path& dir) {
  const auto copy = dir / "anchor";
  const double linked =
      run_timed({"cp", "-al", build_dir(channel.root, 1).string(), copy.string()});
  const double hashed = hash_folder(copy, 8);
  std::filesystem::remove_all(copy);
  if (linked < 0 || hashed < 0) {
    std::fprintf(stderr, "cp -al or openssl failed\n");
    std::exit(1);
  }
  return linked + hashed;
}

}  // namespace

bool is_update_job(int argc, char** argv) {
  return argc == 6 && std::string_view(argv[1]) == kUpdateJobFlag;
}

int update_job(char** argv) {
  platform::use_one_heap();
  // The rest of a fresh process, before the engine's first use: what the
  // first job costs any build (its downloader among it) counts in both
  // the figure of one file and that of many, and drops out of their
  // difference.
  const long rest = reset_peak_rss();
  const auto base = url::parse(argv[2]);
  const auto keys = manifest::trusted_keys({argv[3]});
  const std::filesystem::path install = argv[4];
  if (!base || !keys) return 1;
  const engine::EngineConfig config{
      *base,   *semver::parse("0.1.1"),     install.parent_path(), install, *keys, std::nullopt,
      nullptr, engine::new_downloader(true)};
  const auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
  UpdateRun run;
  KeptCheck kept;  // as the launcher keeps it
  {
    const auto start = Clock::now();
    auto checked = check_channel(config, "dev", platform::system_clock());
    run.check_seconds = seconds_since(start);
    run.check_mib = mib(status_kib("VmHWM") - rest);
    if (!checked || !std::holds_alternative<UpdateAvailable>(checked->outcome)) {
      std::fprintf(stderr, "the check found no update\n");
      return 1;
    }
    kept = std::move(checked->checked);
  }
  run.apply_seconds = job_timed("update", [&](engine::JobContext& job) {
    const KeptCheck taken = kept;  // as the install job takes it
    return apply_build(config, "dev", *taken, job);
  });
  run.update_mib = mib(status_kib("VmHWM") - rest);
  testsupport::write_file(
      argv[5], std::to_string(run.check_seconds) + " " + std::to_string(run.apply_seconds) + " " +
                   std::to_string(run.check_mib) + " " + std::to_string(run.update_mib) + "\n");
  return 0;
}

int update_figures() {
  BenchDir dir;
  std::printf("laying out a build of %d files of %llu bytes over 100 folders...\n", kUpdateFiles,
              static_cast<unsigned long long>(kUpdateFileSize));
  const auto big_dir = dir.path() / "big";
  const auto one_dir = dir.path() / "one";
  std::filesystem::create_directories(big_dir);
  std::filesystem::create_directories(one_dir);
  UpdatableChannel big;
  big.install = big_dir / "data" / "client";
  big.root = channel_root(big.install, "dev");
  lay_out(big, big_dir, kUpdateFiles);
  UpdatableChannel one;
  one.install = one_dir / "data" / "client";
  one.root = channel_root(one.install, "dev");
  lay_out(one, one_dir, 1);

  constexpr int kRounds = 5;
  std::vector<double> anchors, updates, checks, applies, check_mib, update_mib, one_check_mib,
      one_update_mib, check_part, update_part;
  for (int round = 0; round < kRounds; ++round) {
    const double anchor = anchor_round(big, dir.path());
    const UpdateRun run = update_in_child(big, dir.path());
    const UpdateRun small = update_in_child(one, dir.path());
    anchors.push_back(anchor);
    updates.push_back(run.check_seconds + run.apply_seconds);
    checks.push_back(run.check_seconds);
    applies.push_back(run.apply_seconds);
    check_mib.push_back(run.check_mib);
    update_mib.push_back(run.update_mib);
    one_check_mib.push_back(small.check_mib);
    one_update_mib.push_back(small.update_mib);
    check_part.push_back(run.check_mib - small.check_mib);
    update_part.push_back(run.update_mib - small.update_mib);
    std::printf(
        "round %d: cp -al + xargs -P8 openssl dgst %.2f s, update %.2f s (check %.2f + apply "
        "%.2f); peak above rest: check %.1f MiB, update %.1f MiB; of 1 file: check %.1f MiB, "
        "update %.1f MiB (load %s)\n",
        round + 1, anchor, updates.back(), run.check_seconds, run.apply_seconds, run.check_mib,
        run.update_mib, small.check_mib, small.update_mib, load_text().c_str());
  }
  std::printf("update of 1 file in a build of %d files:\n", kUpdateFiles);
  print_runs("cp -al + xargs -P8 openssl dgst -sha256", anchors);
  print_runs("check + apply", updates);
  print_runs("check", checks);
  print_runs("apply", applies);
  print_ratio("update / (cp -al + xargs -P8 openssl dgst)", updates, anchors, "<= 1.0x");
  print_ratio("apply / (cp -al + xargs -P8 openssl dgst)", applies, anchors, "");
  const auto print_mib = [](const char* name, const std::vector<double>& values, const char* goal) {
    std::printf("  %s: min %.1f MiB, median %.1f MiB (%zu runs)%s\n", name, minimum(values),
                median(values), values.size(), goal);
  };
  std::printf("peak RSS above a fresh process's rest:\n");
  print_mib("check, 100,000 files", check_mib, "");
  print_mib("check, 1 file", one_check_mib, "");
  print_mib("check, the 100,000 files' part", check_part, " (goal <= 9 MiB)");
  print_mib("update, 100,000 files", update_mib, "");
  print_mib("update, 1 file", one_update_mib, "");
  print_mib("update, the 100,000 files' part", update_part, " (goal <= 14 MiB)");
  return 0;
}

}  // namespace engine::bench
