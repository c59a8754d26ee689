/*
 * Drives apply_build end to end against a test server and a temporary install folder, then checks
 * the files, pointers, saved manifests and request counts that result. A typical test publishes a
 * build through Site, runs it through a Job and reads the outcome back from disk. The Job carries
 * the cancel flag, the progress log, the stop hook and a volume under the test's control, and a
 * new one is used for each apply. Order matters inside a test: an earlier apply supplies the files
 * a later one can link to, and the server's counters keep running across applies.
 */
#include "engine/apply.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "engine/accepted.h"
#include "engine/check.h"
#include "engine/current_executable.h"
#include "engine/installed_build.h"
#include "engine/launch.h"
#include "engine/place.h"
#include "engine/plan.h"
#include "engine/repair.h"
#include "engine/rollback.h"
#include "engine/verify_files.h"
#include "http/stream.h"
#include "install_helpers.h"
#include "testsupport/other_user.h"

namespace engine {
namespace {

using test::File;
using test::Published;
using test::Site;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

// Stops once at one chosen stage; records every stage it is asked about.
struct StopOnce final : StopAt {
  // Left empty, the hook stops nothing and merely records. A stage set here is cleared once it has
  // fired, so the same hook would let a later pass through.
  std::optional<Stage> at;
  std::vector<Stage> seen;
  base::Result<void, platform::OsError> stop_at(const Stage& stage) override {
    // Recorded before the comparison, so the stage that ends a run is in the list too.
    seen.push_back(stage);
    if (at && *at == stage) {
      at.reset();
      // The code decides the tail of the error text, which the stage test compares in full:
      // "Interrupted system call (os error 4)".
      return base::fail(platform::OsError::from_code(EINTR));
    }
    return {};
  }
};

// A volume whose hard links and free space the test decides.
struct TestVolume final : VolumeOps {
  bool links = true;
  // When set, this number is the answer whatever path is asked about; when empty, the real volume
  // answers.
  std::optional<std::uint64_t> free;
  // Counts faked answers as well as real ones, so zero proves that the space was not looked up at
  // all.
  int free_reads = 0;
  // Told of each link before it is made, on the thread that makes it.
  std::function<void(const std::filesystem::path& link)> on_link;
  base::Result<void, platform::OsError> hard_link(const std::filesystem::path& target,
                                                  const std::filesystem::path& link) override {
    // Called ahead of the refusal below, so it also hears of links that are then turned down.
    if (on_link) on_link(link);
    // EXDEV is what the system reports for a link across file systems, so the caller sees the
    // error a real volume could give.
    if (!links) return base::fail(platform::OsError::from_code(EXDEV));
    return system_volume().hard_link(target, link);
  }
  base::Result<std::uint64_t, platform::OsError> free_bytes(
      const std::filesystem::path& path) override {
    ++free_reads;
    if (free) return *free;
    return system_volume().free_bytes(path);
  }
};

// One apply run together with what it observed. The context built in apply() refers to this
// object's own members, so the Job has to outlive the call. The reports are stored without a lock,
// which relies on them arriving one at a time.
struct Job {
  std::atomic<bool> cancel{false};
  std::vector<Progress> reports;
  StopOnce hook;
  TestVolume volume;
  // Runs inside the apply, after the report has been stored. The cancel tests set the flag from
  // here, which ties the stop to an amount downloaded rather than to a clock.
  std::function<void(const Progress&)> on_report;

  base::Result<std::uint64_t, EngineError> apply(const EngineConfig& config, const Published& p) {
    JobContext context{cancel,
                       [this](const Progress& report) {
                         reports.push_back(report);
                         if (on_report) on_report(report);
                       },
                       &hook, &volume, nullptr};
    // The channel name has to match the one in root_of(), or the helpers below would look in
    // another channel's folder.
    return apply_build(config, "dev", p.manifest, p.bytes, p.signature, p.url, context);
  }
};

// Four files of 4000, 9000, 3000 and 5 bytes, 16005 in total. Tests pick them by position (0 the
// game, 1 the base pack, 2 the extra pack, 3 the readme), so the order must stay. The tag alters
// the first two and leaves the others as they are.
std::vector<File> build_files(const std::string& tag = "") {
  return {{"bin/game", test::content("game" + tag, 4000)},
          {"data/base.pak", test::content("pak" + tag, 9000)},
          {"data/extra.pak", test::content("extra", 3000)},
          {"readme.txt", "hello"}};
}

// Build 42's files: build 41's with the base pack grown and changed, so
// that an update fetches that one file and links the rest.
std::vector<File> with_new_pak(std::vector<File> files) {
  files[1].bytes = test::content("pak 42", 9500);
  return files;
}

std::filesystem::path root_of(const EngineConfig& config) {
  return channel_root(config.install_dir, "dev");
}

// Compares just the files in the list. An extra entry in the build folder goes unnoticed, so tests
// about strays look for those by name.
void expect_build_on_disk(const EngineConfig& config, std::uint64_t build,
                          const std::vector<File>& files) {
  for (const File& f : files) {
    EXPECT_EQ(read_file(build_dir(root_of(config), build) / f.path), f.bytes) << f.path;
  }
}

// An empty answer means that the pointer names no build, as after a first install that was
// cancelled before its switch.
std::optional<std::uint64_t> current_of(const EngineConfig& config) {
  return *read_pointer(root_of(config), Pointer::Current);
}

std::optional<std::uint64_t> previous_of(const EngineConfig& config) {
  return *read_pointer(root_of(config), Pointer::Previous);
}

// Two names on one volume with the same inode number are hard links to one file, which is how the
// tests tell a link from a copy. lstat looks at the entry itself, so a symbolic link cannot pass
// for its target.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_ino;
}

// is_empty throws when the folder is missing, so a true answer also shows that the engine left the
// staging folder in place.
bool staging_is_empty(const EngineConfig& config) {
  return std::filesystem::is_empty(root_of(config) / "staging");
}

// A first install has no build to link from and nothing to fall back to, so every file is
// downloaded and no previous pointer may appear.
TEST(Apply, FromNothing) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = build_files();
  const Published p = site.publish(41, files);
  Job job;
  auto applied = job.apply(config, p);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(*applied, 41u);
  expect_build_on_disk(config, 41, files);
  EXPECT_EQ(current_of(config), 41u);
  EXPECT_FALSE(std::filesystem::exists(root_of(config) / "previous"));
  // The manifest and its signature are kept byte for byte as published, because a signature holds
  // only for the exact bytes it was made over.
  EXPECT_EQ(read_file(saved_manifest_path(root_of(config), 41)), p.bytes);
  EXPECT_EQ(read_file(saved_signature_path(root_of(config), 41)), p.signature);
  EXPECT_TRUE(staging_is_empty(config));
  // The four files differ in content, so each is sent once and the sum equals the manifest's
  // total: 4000 + 9000 + 3000 + 5 = 16005.
  EXPECT_EQ(site.blob_bytes_sent(files), p.manifest.total_size);
  // The game can be started from it.
  struct stat st {};
  ASSERT_EQ(::stat((build_dir(root_of(config), 41) / "bin/game").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  auto installed = installed_build(config, "dev");
  ASSERT_TRUE(installed && *installed);
  EXPECT_EQ((*installed)->build, 41u);

  // Every phase reported once, in order, and the last one is Finished.
  std::vector<ProgressPhase> phases;
  for (const Progress& r : job.reports) {
    // Repeated reports of one phase collapse into a single entry. A phase that came back later
    // would add another entry and fail the comparison.
    if (phases.empty() || phases.back() != r.phase) phases.push_back(r.phase);
  }
  EXPECT_EQ(phases,
            (std::vector<ProgressPhase>{ProgressPhase::Preparing, ProgressPhase::Downloading,
                                        ProgressPhase::Verifying, ProgressPhase::Switching,
                                        ProgressPhase::Finished}));
  // The two phases count in different units: Downloading starts with a total in bytes, 16005 here,
  // and Preparing with a number of files, 4 here.
  for (const Progress& r : job.reports) {
    if (r.phase == ProgressPhase::Downloading && r.done == 0) {
      EXPECT_EQ(r.total, p.manifest.total_size);
    }
    if (r.phase == ProgressPhase::Preparing && r.done == 0) {
      EXPECT_EQ(r.total, files.size());
    }
  }
}

// Three builds in a row show what is kept: after a switch, the new build and the one it replaced
// stay on disk, and the one before them is removed.
TEST(Apply, UpdateFetchesOnlyChangedFilesAndKeepsThePreviousBuild) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto old_files = build_files();
  Job first;
  ASSERT_TRUE(first.apply(config, site.publish(41, old_files)));
  // The server's counter is never reset, so this value is the baseline that later shows no old
  // blob was sent a second time.
  const std::uint64_t sent_before = site.blob_bytes_sent(old_files);

  auto new_files = with_new_pak(old_files);
  Job second;
  auto applied = second.apply(config, site.publish(42, new_files));
  ASSERT_TRUE(applied) << applied.error().message();
  expect_build_on_disk(config, 42, new_files);
  expect_build_on_disk(config, 41, old_files);
  EXPECT_EQ(current_of(config), 42u);
  EXPECT_EQ(previous_of(config), 41u);
  // Only the changed file crossed the wire; the rest are links to build 41.
  EXPECT_EQ(site.server().bytes_sent(site.blob_path_of(new_files[1].bytes)), 9500u);
  EXPECT_EQ(site.blob_bytes_sent(old_files), sent_before);
  // Equal inodes show that the unchanged game file was linked from build 41, not copied.
  EXPECT_EQ(inode_of(build_dir(root_of(config), 42) / "bin/game"),
            inode_of(build_dir(root_of(config), 41) / "bin/game"));

  // One more update: build 41 goes, with its saved manifest.
  auto newest = new_files;
  newest[3].bytes = "hello again";
  Job third;
  ASSERT_TRUE(third.apply(config, site.publish(43, newest)));
  EXPECT_EQ(current_of(config), 43u);
  EXPECT_EQ(previous_of(config), 42u);
  EXPECT_FALSE(std::filesystem::exists(build_dir(root_of(config), 41)));
  EXPECT_FALSE(std::filesystem::exists(saved_manifest_path(root_of(config), 41)));
  EXPECT_FALSE(std::filesystem::exists(saved_signature_path(root_of(config), 41)));
  expect_build_on_disk(config, 42, new_files);
  expect_build_on_disk(config, 43, newest);
}

// Build 3 pushes build 1 out of both pointers. The saved manifest of build 1 has to go even though
// its folder is already missing, so the clean-up cannot rely on finding build folders alone.
TEST(Apply, CleanUpRemovesTheSavedManifestsOfBuildsAlreadyGone) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = build_files();
  ASSERT_TRUE(Job().apply(config, site.publish(1, files)));
  ASSERT_TRUE(Job().apply(config, site.publish(2, with_new_pak(files))));
  // As a clean-up stopped between removing a folder and its manifest leaves it.
  std::filesystem::remove_all(build_dir(root_of(config), 1));
  const auto manifests = root_of(config) / "manifests";
  // Read as a number, this name also means build 1. A clean-up that parsed the digits without
  // checking the exact spelling would delete it.
  write_file(manifests / "01.json", "not one of ours");
  write_file(manifests / "notes.json", "not one of ours");

  auto newest = with_new_pak(files);
  newest[3].bytes = "hello again";
  auto applied = Job().apply(config, site.publish(3, newest));
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_FALSE(std::filesystem::exists(saved_manifest_path(root_of(config), 1)));
  EXPECT_FALSE(std::filesystem::exists(saved_signature_path(root_of(config), 1)));
  // The builds the pointers name keep theirs; names the engine never writes stay.
  EXPECT_TRUE(std::filesystem::exists(saved_manifest_path(root_of(config), 2)));
  EXPECT_TRUE(std::filesystem::exists(saved_manifest_path(root_of(config), 3)));
  EXPECT_TRUE(std::filesystem::exists(manifests / "01.json"));
  EXPECT_TRUE(std::filesystem::exists(manifests / "notes.json"));
}

TEST(Apply, RepeatedContentIsFetchedOnce) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const std::string same = test::content("same", 7000);
  const std::vector<File> files = {{"bin/game", test::content("g", 100)},
                                   {"a/x.pak", same},
                                   {"b/y.pak", same},
                                   {"c/z.pak", same}};
  Job job;
  auto applied = job.apply(config, site.publish(5, files));
  ASSERT_TRUE(applied) << applied.error().message();
  expect_build_on_disk(config, 5, files);
  // Three paths share one content hash, so one request of 7000 bytes has to fill them all, where a
  // fetch for each path would send 21000.
  EXPECT_EQ(site.server().requests(site.blob_path_of(same)), 1u);
  EXPECT_EQ(site.server().bytes_sent(site.blob_path_of(same)), 7000u);
}

TEST(Apply, StopAtEveryStageLeavesACompleteCurrentAndResumes) {
  // Build 42 reuses bin/game and readme.txt from 41 (FilePlaced 1 and 2)
  // and downloads two files (FilePlaced 3 and 4).
  const std::vector<Stage> stages = {
      Stage{Stage::Kind::BuildDirMade},
      Stage::file_placed(1),
      Stage::file_placed(2),
      Stage::file_placed(3),
      Stage::file_placed(4),
      Stage{Stage::Kind::BeforeVerify},
      Stage{Stage::Kind::Verified},
      Stage{Stage::Kind::ManifestSaved},
      Stage{Stage::Kind::PointerWritten},
      Stage{Stage::Kind::Switched},
  };
  // Each stage gets its own folder and server, so neither leftovers nor byte counts from one stop
  // can influence the next.
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.text());
    TempFolder dir;
    Site site;
    const EngineConfig config = site.config(dir);
    const auto old_files = build_files();
    Job first;
    ASSERT_TRUE(first.apply(config, site.publish(41, old_files)));

    auto new_files = with_new_pak(old_files);
    new_files[2].bytes = test::content("extra 42", 3100);
    const Published p = site.publish(42, new_files);
    Job stopped;
    stopped.hook.at = stage;
    auto result = stopped.apply(config, p);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "stopped at " + stage.text() + ": Interrupted system call (os error 4)");

    // Whatever the stage, `current` names a complete build.
    const std::uint64_t expected = stage.kind == Stage::Kind::Switched ? 42 : 41;
    EXPECT_EQ(current_of(config), expected);
    auto installed = installed_build(config, "dev");
    ASSERT_TRUE(installed && *installed);
    EXPECT_EQ((*installed)->build, expected);
    expect_build_on_disk(config, expected, expected == 42 ? new_files : old_files);
    const bool pointer_written = stage.kind == Stage::Kind::PointerWritten;
    EXPECT_EQ(std::filesystem::exists(root_of(config) / "current.tmp"), pointer_written);

    Job resumed;
    // The new Job has no stage set, so this run goes through to the end from whatever the stopped
    // one left behind.
    auto again = resumed.apply(config, p);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(current_of(config), 42u);
    // After a stop at Switched, build 42 is already current when the second apply starts. It must
    // then keep 41 as the previous build and not record 42 as its own predecessor.
    EXPECT_EQ(previous_of(config), 41u);
    expect_build_on_disk(config, 42, new_files);
    EXPECT_TRUE(staging_is_empty(config));
    // Nothing placed before the stop was fetched again.
    EXPECT_EQ(site.server().bytes_sent(site.blob_path_of(new_files[1].bytes)), 9500u);
    EXPECT_EQ(site.server().bytes_sent(site.blob_path_of(new_files[2].bytes)), 3100u);
  }
}

// A stop hook changes nothing of how the files are placed: the stop tests
// above walk the placing the launcher's jobs walk, which links on several
// threads. The hook is asked on the job's thread alone.
TEST(Apply, WithAStopHookFilesArePlacedOnTheThreadsOfTheLaunchersJobs) {
  // More than one batch of links, so that two threads share them.
  constexpr std::size_t kFiles = 130;
  // With a single thread the wait in the callback below would never end, since nobody else could
  // set the flag it waits for.
  if (hash_workers(2) < 2) GTEST_SKIP() << "one core: every link is made on the job's thread";
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  std::vector<File> files;
  for (std::size_t i = 0; i < kFiles; ++i) {
    files.push_back({"data/" + std::to_string(i) + ".pak", test::content(std::to_string(i), 100)});
  }
  files.push_back({"bin/game", test::content("game", 100)});
  ASSERT_TRUE(Job().apply(config, site.publish(41, files)));
  // Only the game changes, so build 42 takes 130 links and one download. That makes 131 placed
  // files, the kFiles + 1 expected of the hook at the end.
  files.back().bytes = test::content("game 42", 100);

  Job job;
  const std::filesystem::path folder = build_dir(root_of(config), 42);
  // The apply runs synchronously on the test's own thread, so this is the thread that acts as the
  // job's.
  const pthread_t job_thread = ::pthread_self();
  std::mutex mutex;
  std::condition_variable placed;
  bool placed_elsewhere = false;
  std::size_t links_on_job_thread = 0;
  job.volume.on_link = [&](const std::filesystem::path& link) {
    // The packs are linked as build/data/N.pak, so two levels up from a link is the build folder.
    // Links made elsewhere must not be counted or held up.
    if (link.parent_path().parent_path() != folder) return;  // the probe of the volume
    // Links are made on several threads at once; this lock guards both the flag and the counter.
    std::unique_lock lock(mutex);
    // pthread_equal returns zero when the two threads differ, so this branch belongs to the other
    // threads.
    if (::pthread_equal(::pthread_self(), job_thread) == 0) {
      placed_elsewhere = true;
      placed.notify_all();
      return;
    }
    // The job's thread holds its batch until another thread has placed a
    // file of another one.
    ++links_on_job_thread;
    // The predicate is tested before sleeping, so a notification sent earlier is not lost. Once
    // the flag is set, the job's thread passes through here without delay for the rest of its
    // links.
    placed.wait(lock, [&] { return placed_elsewhere; });
  };
  auto applied = job.apply(config, site.publish(42, files));
  ASSERT_TRUE(applied) << applied.error().message();
  expect_build_on_disk(config, 42, files);
  EXPECT_TRUE(placed_elsewhere);
  // Had the job's thread made all the links itself, the counter would stand at 130.
  EXPECT_LT(links_on_job_thread, kFiles);
  // Every placed file was offered to the hook once, in order, on this thread.
  std::vector<Stage> offered;
  for (const Stage& stage : job.hook.seen) {
    if (stage.kind == Stage::Kind::FilePlaced) offered.push_back(stage);
  }
  ASSERT_EQ(offered.size(), kFiles + 1);
  // Placed files are numbered from 1 while the vector starts at 0. Comparing position by position
  // catches a stage that is missing, repeated or out of order.
  for (std::size_t n = 1; n <= kFiles + 1; ++n) EXPECT_EQ(offered[n - 1], Stage::file_placed(n));
}

TEST(Apply, CancelMidDownloadKeepsThePartAndResumesIt) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const std::string big = test::content("big", std::size_t{3} * 1024 * 1024);
  const std::vector<File> files = {{"bin/game", test::content("g", 100)}, {"data/big.pak", big}};
  const Published p = site.publish(7, files);
  testserver::Script slow;
  slow.body = big;
  slow.ranges = true;
  // At 8 MiB a second the 3 MiB body takes about 375 ms, so a cancel raised just past 300 KiB has
  // time to take effect before the file is complete.
  slow.bytes_per_second = std::uint64_t{8} * 1024 * 1024;
  site.server().script(site.blob_path_of(big), slow);

  Job stopped;
  stopped.on_report = [&](const Progress& r) {
    if (r.phase == ProgressPhase::Downloading && r.done > std::uint64_t{300} * 1024)
      stopped.cancel = true;
  };
  auto result = stopped.apply(config, p);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
  EXPECT_FALSE(current_of(config));
  // A part file is named by the SHA-256 of the finished content, which lets a later run find it
  // without any other record.
  const auto part = part_path(root_of(config), Sha256::hex_of(big));
  const std::uint64_t kept = std::filesystem::file_size(part);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, big.size());

  Job resumed;
  auto again = resumed.apply(config, p);
  ASSERT_TRUE(again) << again.error().message();
  expect_build_on_disk(config, 7, files);
  const auto last = site.server().last(site.blob_path_of(big));
  ASSERT_TRUE(last);
  // The second run asks for everything from the first missing byte on: with 1048576 bytes kept,
  // the header would read "bytes=1048576-".
  EXPECT_EQ(last->header("Range"), "bytes=" + std::to_string(kept) + "-");
  // The server counts what it sent, which may exceed what was kept by the bytes in flight at the
  // cancel. That is why this is an upper bound and not an exact sum.
  EXPECT_LT(site.server().bytes_sent(site.blob_path_of(big)), 2 * big.size());
}

// Stopped and resumed under a cap of 1 MiB/s. Every view of both runs
// shows the rate of the bytes fetched in that run, within what the cap lets
// through, and the total of the files that run downloads: the files the
// first run finished are in the build folder by then, so the second run's
// total is less by their sizes, and nothing else.
TEST(Apply, AResumedDownloadShowsTheRateOfThisRunAndTheTotalItDownloads) {
  constexpr std::uint64_t kCap = 1048576;
  // The cap lets a chunk through whole, so a half-second sample may hold
  // one chunk more than the cap's share: its own tolerance.
  constexpr std::uint64_t kCapTolerance = 2 * http::StreamShape{}.chunk_bytes;
  constexpr std::size_t kPaks = 4;
  TempFolder dir;
  Site site;
  EngineConfig config = site.config(dir);
  config.downloader.limiter->set_limit(kCap);
  std::vector<File> files = {{"bin/game", test::content("g", 100)}};
  for (std::size_t i = 0; i < kPaks; ++i) {
    // Each pack is 1 MiB, a full second of download at the cap, so the runs last long enough for
    // rates to be measured.
    files.push_back(
        {"data/pak" + std::to_string(i) + ".pak", test::content("pak" + std::to_string(i), kCap)});
  }
  const Published p = site.publish(7, files);

  Job stopped;
  stopped.on_report = [&](const Progress& r) {
    // Stops at 1572864 bytes, one and a half times the cap, counted over all files together.
    if (r.phase == ProgressPhase::Downloading && r.done >= kCap * 3 / 2) stopped.cancel = true;
  };
  auto result = stopped.apply(config, p);
  ASSERT_FALSE(result);
  ASSERT_EQ(result.error().kind(), ErrorKind::Cancelled);
  std::uint64_t finished = 0;
  std::uint64_t kept = 0;
  // Splits what the first run left into files already in the build folder and bytes still in part
  // files. Only the finished files reduce the second run's total; a partly fetched file still
  // counts there at its full size.
  for (const File& f : files) {
    if (std::filesystem::exists(build_dir(root_of(config), 7) / f.path)) finished += f.bytes.size();
    const auto part = part_path(root_of(config), Sha256::hex_of(f.bytes));
    if (std::filesystem::exists(part)) kept += std::filesystem::file_size(part);
  }
  // The next run has to start with more than a second's worth of bytes on disk. Counting those as
  // freshly fetched could lift its rate above the cap, which the checks below would catch.
  ASSERT_GT(kept, kCap);

  // Resumed later than the cap's window lasts, as after the page's Retry.
  config.downloader.limiter = std::make_shared<BandwidthLimiter>(kCap);
  Job resumed;
  auto again = resumed.apply(config, p);
  ASSERT_TRUE(again) << again.error().message();
  expect_build_on_disk(config, 7, files);

  const auto expect_views = [&](const Job& job, std::uint64_t total) {
    std::size_t measured = 0;
    for (const Progress& r : job.reports) {
      if (r.phase != ProgressPhase::Downloading) continue;
      EXPECT_EQ(r.total, total);
      EXPECT_LE(r.done, total);
      EXPECT_LE(r.rate, kCap + kCapTolerance) << r.done << " of " << r.total;
      measured += r.rate > 0 ? 1 : 0;
    }
    // The upper bound on the rate would hold trivially if every report said zero, so at least one
    // has to carry a measured rate.
    EXPECT_GT(measured, 0u);
  };
  expect_views(stopped, p.manifest.total_size);
  // Were bin/game the one file finished, the total would drop by its 100 bytes, from 4194404 to
  // 4194304.
  expect_views(resumed, p.manifest.total_size - finished);
}

TEST(Apply, RepairReplacesACorruptedFileAndLeavesThePointers) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = build_files();
  const Published p = site.publish(41, files);
  Job install;
  ASSERT_TRUE(install.apply(config, p));
  const auto pak = build_dir(root_of(config), 41) / "data/base.pak";
  std::string damaged = files[1].bytes;
  // An XOR with a non-zero value always changes the byte. The size stays at 9000, so comparing
  // sizes would not reveal the damage; the content has to be hashed.
  damaged[4321] ^= 0x55;
  // Written as a new file, as a damaged disk block would not share an inode
  // with anything the test still needs.
  std::filesystem::remove(pak);
  write_file(pak, damaged);
  // A switch goes through the separate file current.tmp and would leave `current` with another
  // inode. An unchanged number shows that the repair did not rewrite the pointer.
  const ino_t current_inode = inode_of(root_of(config) / "current");
  const std::size_t requests_before = site.server().requests(site.blob_path_of(files[1].bytes));

  Job repair;
  auto repaired = repair.apply(config, p);
  ASSERT_TRUE(repaired) << repaired.error().message();
  EXPECT_EQ(read_file(pak), files[1].bytes);
  EXPECT_EQ(site.server().requests(site.blob_path_of(files[1].bytes)), requests_before + 1);
  EXPECT_EQ(inode_of(root_of(config) / "current"), current_inode);
  EXPECT_FALSE(std::filesystem::exists(root_of(config) / "previous"));
}

TEST(Apply, RepairOfAnIntactBuildDownloadsNothingAndCleansUp) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = build_files();
  const Published p = site.publish(41, files);
  Job install;
  ASSERT_TRUE(install.apply(config, p));
  // No pointer names build 9, and the part file below belongs to nothing in the manifest. Both
  // must be cleared even though this apply has no file to replace.
  write_file(build_dir(root_of(config), 9) / "old", "leftover");
  write_file(root_of(config) / "staging" / "other.part", "partial");
  const std::size_t requests = site.server().total_requests();

  Job repair;
  auto repaired = repair.apply(config, p);
  ASSERT_TRUE(repaired) << repaired.error().message();
  EXPECT_EQ(site.server().total_requests(), requests);
  // With nothing to download, the free space is not even asked for, so a full disk cannot stop the
  // check of an intact build.
  EXPECT_EQ(repair.volume.free_reads, 0);
  EXPECT_FALSE(std::filesystem::exists(build_dir(root_of(config), 9)));
  EXPECT_TRUE(staging_is_empty(config));
  EXPECT_FALSE(std::filesystem::exists(root_of(config) / "previous"));
}

TEST(Apply, TheKeptPreviousBuildIsReadyForARollback) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto old_files = build_files();
  Job first;
  ASSERT_TRUE(first.apply(config, site.publish(41, old_files)));
  auto new_files = old_files;
  // Giving the two builds different executables makes the final check depend on build 41's own
  // game file still being there.
  new_files[0].bytes = test::content("game 42", 4100);
  Job second;
  ASSERT_TRUE(second.apply(config, site.publish(42, new_files)));

  // The rollback exchanges the pointers; build 41 is then what is played.
  ASSERT_TRUE(write_previous(root_of(config), 42));
  // Until this call `current` still names build 42, so a stop between the two writes would leave a
  // complete build in force.
  ASSERT_TRUE(switch_current(root_of(config), 41));
  auto installed = installed_build(config, "dev");
  ASSERT_TRUE(installed && *installed);
  EXPECT_EQ((*installed)->build, 41u);
  EXPECT_TRUE(check_build_entries(**installed));
  EXPECT_TRUE(check_game_executable(**installed));
}

// Every switch keeps the executable of the build switched to beside
// `current`, for the look for a running game; a repair writes the record
// for an install that has none, as one made by an earlier launcher.
TEST(Apply, EachSwitchRecordsTheCurrentBuildsExecutable) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  // An ASSERT that fails in here ends the lambda and not the test, so the later steps still run.
  const auto expect_record = [&](std::uint64_t build, const std::string& exe) {
    const std::optional<RecordedExecutable> record = read_current_executable(root_of(config));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->build, build);
    EXPECT_EQ(record->exe, exe);
  };
  auto old_files = build_files();
  const Published first = site.publish(41, old_files);
  Job install;
  ASSERT_TRUE(install.apply(config, first));
  expect_record(41, "bin/game");

  auto new_files = old_files;
  // The new executable goes to the front of the list while bin/game stays in the build, so the
  // record has to follow the new build's choice and not merely find the old path again.
  new_files.insert(new_files.begin(), {"bin/game-42", test::content("game 42", 4100)});
  Job update;
  ASSERT_TRUE(update.apply(config, site.publish(42, new_files)));
  expect_record(42, "bin/game-42");

  Job back;
  JobContext context{back.cancel, {}, &back.hook};
  ASSERT_TRUE(roll_back(config, "dev", context));
  expect_record(41, "bin/game");

  std::filesystem::remove(current_executable_record(root_of(config)));
  Job repair;
  JobContext repairing{repair.cancel, {}, &repair.hook, &repair.volume, nullptr};
  // The rollback left 41 as current, so the rebuilt record has to describe that build although 42
  // has the higher number.
  ASSERT_TRUE(repair_current(config, "dev", repairing));
  expect_record(41, "bin/game");
}

TEST(Apply, NotEnoughSpaceIsRefusedBeforeAnyDownload) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = build_files();
  const Published p = site.publish(41, files);
  // The margin comes on top of the download itself: 16005 bytes plus kSpaceMargin for this build.
  const std::uint64_t needed = p.manifest.total_size + kSpaceMargin;

  Job short_job;
  // One byte short of the need. Together with the exact amount further down, this pins the limit
  // from both sides.
  short_job.volume.free = needed - 1;
  auto refused = short_job.apply(config, p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::DiskSpace);
  EXPECT_EQ(refused.error().message(), "not enough disk space: " + std::to_string(needed) +
                                           " bytes needed, " + std::to_string(needed - 1) +
                                           " free");
  EXPECT_EQ(site.blob_requests(files), 0u);
  EXPECT_FALSE(std::filesystem::exists(root_of(config) / "current"));

  Job exact;
  // Exactly the needed amount is enough, so the comparison must not demand a byte more.
  exact.volume.free = needed;
  EXPECT_TRUE(exact.apply(config, p));
}

TEST(Apply, WithoutHardLinksFilesAreCopiedAndCountInTheSpaceNeed) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto old_files = build_files();
  Job first;
  ASSERT_TRUE(first.apply(config, site.publish(41, old_files)));
  auto new_files = with_new_pak(old_files);
  const Published p = site.publish(42, new_files);
  // The game, the extra pack and the readme are unchanged and would normally be linked. Without
  // links they take 7012 bytes of new space.
  const std::uint64_t copied = 4000 + 3000 + 5;

  Job tight;
  tight.volume.links = false;
  tight.volume.free = 9500 + kSpaceMargin;  // enough only if links worked
  auto refused = tight.apply(config, p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::DiskSpace);
  // The need is the 9500 bytes to download plus the 7012 to copy, 16512 in all, plus the margin.
  EXPECT_EQ(refused.error().needed(), 9500 + copied + kSpaceMargin);

  Job roomy;
  // Free space is left unset here, so the real volume answers and the copies can go ahead.
  roomy.volume.links = false;
  auto applied = roomy.apply(config, p);
  ASSERT_TRUE(applied) << applied.error().message();
  expect_build_on_disk(config, 42, new_files);
  // Different inodes show that the game file was really copied.
  EXPECT_NE(inode_of(build_dir(root_of(config), 42) / "bin/game"),
            inode_of(build_dir(root_of(config), 41) / "bin/game"));
}

TEST(Apply, AFileThatKeepsMismatchingEndsTheApplyAndMovesNoPointer) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto old_files = build_files();
  Job first;
  ASSERT_TRUE(first.apply(config, site.publish(41, old_files)));
  auto new_files = with_new_pak(old_files);
  const Published p = site.publish(42, new_files);
  // The replacement has the same length as the real pack, so nothing but the hash can tell them
  // apart.
  site.server().serve_bytes(site.blob_path_of(new_files[1].bytes), test::content("evil", 9500));

  Job job;
  auto refused = job.apply(config, p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "data/base.pak does not match the manifest (SHA-256)");
  // A mismatch earns one more attempt; the second ends the apply.
  EXPECT_EQ(site.server().requests(site.blob_path_of(new_files[1].bytes)), 2u);
  // The rejected bytes are deleted, since a later run would otherwise find them under the right
  // name and try to resume from them.
  EXPECT_FALSE(std::filesystem::exists(part_path(root_of(config), p.manifest.files[1].sha256())));
  EXPECT_EQ(current_of(config), 41u);
  expect_build_on_disk(config, 41, old_files);
}

TEST(Apply, StrayEntriesAndPlantedLinksNeverLeadOutOfTheInstall) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = build_files();
  const Published p = site.publish(41, files);
  const auto root = root_of(config);
  write_file(dir / "outside" / "precious", "keep me");
  std::filesystem::create_directories(root / "builds");
  // staging is a link elsewhere; the build folder holds junk, a link and a
  // folder where the manifest names a file.
  std::filesystem::create_directory_symlink(dir / "outside", root / "staging");
  write_file(build_dir(root, 41) / "junk.dll", "junk");
  // A folder with something in it cannot be removed like a file, so the engine has to clear the
  // whole tree before readme.txt can be placed.
  write_file(build_dir(root, 41) / "readme.txt" / "inner", "folder in the way");
  std::filesystem::create_symlink(dir / "outside" / "precious", build_dir(root, 41) / "link");

  Job job;
  auto applied = job.apply(config, p);
  ASSERT_TRUE(applied) << applied.error().message();
  expect_build_on_disk(config, 41, files);
  EXPECT_FALSE(std::filesystem::exists(build_dir(root, 41) / "junk.dll"));
  // is_symlink examines the entry itself, where exists would answer for whatever it points to.
  EXPECT_FALSE(std::filesystem::is_symlink(build_dir(root, 41) / "link"));
  EXPECT_FALSE(std::filesystem::is_symlink(root / "staging"));
  EXPECT_EQ(read_file(dir / "outside" / "precious"), "keep me");
  // Counting the entries catches files created through the staging link, which the check of the
  // old file's content would miss.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "outside"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(Apply, ABuildFolderThatIsALinkIsReplacedNotEntered) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = build_files();
  const Published p = site.publish(41, files);
  const auto root = root_of(config);
  write_file(dir / "outside" / "precious", "keep me");
  std::filesystem::create_directories(root / "builds");
  // Here the build folder itself is the link. Working inside it would place the game's files in
  // the outside folder and treat `precious` as a stray to delete.
  std::filesystem::create_directory_symlink(dir / "outside", build_dir(root, 41));

  Job job;
  auto applied = job.apply(config, p);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_FALSE(std::filesystem::is_symlink(build_dir(root, 41)));
  expect_build_on_disk(config, 41, files);
  EXPECT_EQ(read_file(dir / "outside" / "precious"), "keep me");
}

// What another account on a machine with a shared install folder (or
// malware running as the player) can plant in the launcher's folders. Each
// case plants one entry; a check and an install then both succeed, nothing
// of that account's is written, and the launcher's folders are real ones.
TEST(Apply, PlantedEntriesAreReplacedNeverFollowedOrWrittenThrough) {
  namespace fs = std::filesystem;
  // Where the planting account keeps its own files: `notes` is what a write
  // through a planted entry would change.
  struct Places {
    fs::path root;    // the channel's folder
    fs::path state;   // the channel's state folder
    fs::path theirs;  // the other account's folder
    fs::path part;    // the part file of the one file to download
  };
  enum class Plant {
    Link,       // a symbolic link to their notes (or their folder, at a folder)
    HardLink,   // a second name of their notes
    Fifo,       // a FIFO, which would block a writer
    TheirFile,  // a file of theirs
  };
  struct Case {
    const char* name;
    bool as_other;  // planted by another account, else by the player's own
    Plant plant;
    // Takes the places as an argument because they differ for each case, which runs in its own
    // temporary folder. The lambdas capture nothing, so a plain function pointer can hold them.
    fs::path (*where)(const Places& at);
  };
  const Case cases[] = {
      {"hard link at the part file", false, Plant::HardLink,
       [](const Places& at) { return at.part; }},
      {"another account's hard link at the part file", true, Plant::HardLink,
       [](const Places& at) { return at.part; }},
      {"another account's file at the part file", true, Plant::TheirFile,
       [](const Places& at) { return at.part; }},
      {"link at the part file", true, Plant::Link, [](const Places& at) { return at.part; }},
      {"FIFO at the part file", true, Plant::Fifo, [](const Places& at) { return at.part; }},
      {"link at the channel folder", true, Plant::Link, [](const Places& at) { return at.root; }},
      {"link at the channel's state folder", true, Plant::Link,
       [](const Places& at) { return at.state; }},
      {"link at the folder of all state folders", true, Plant::Link,
       [](const Places& at) { return at.state.parent_path(); }},
      {"link at the install lock", true, Plant::Link,
       [](const Places& at) { return at.root / "lock"; }},
      {"hard link at the install lock", true, Plant::HardLink,
       [](const Places& at) { return at.root / "lock"; }},
      {"FIFO at the state lock", true, Plant::Fifo,
       [](const Places& at) { return at.state / "lock"; }},
      {"link at the marker's temporary file", true, Plant::Link,
       [](const Places& at) { return at.state / "accepted.tmp"; }},
      {"link at the pointer's temporary file", true, Plant::Link,
       [](const Places& at) { return at.root / "current.tmp"; }},
      {"FIFO at the saved manifest's temporary file", true, Plant::Fifo,
       [](const Places& at) { return at.root / "manifests" / "41.tmp"; }},
  };
  // Puts the entry in place and returns an empty string, or else a sentence saying what failed.
  // Text is the result type of the pieces as_other_user runs, so the same code works under either
  // account.
  const auto plant = [](const Case& c, const Places& at) -> std::string {
    const fs::path where = c.where(at);
    std::error_code error;
    // symlink_status does not follow links, so only a real folder counts here. It is removed first
    // because a link cannot be created under a name already in use; for the channel folder that
    // takes its subfolders along.
    const bool folder = fs::is_directory(fs::symlink_status(where));
    if (folder) fs::remove_all(where, error);
    switch (c.plant) {
      case Plant::Link:
        if (folder) {
          // A link at a folder's place leads to the whole `theirs` folder, so files written
          // through it would turn up beside the notes.
          fs::create_directory_symlink(at.theirs, where, error);
        } else {
          fs::create_symlink(at.theirs / "notes", where, error);
        }
        break;
      case Plant::HardLink:
        fs::create_hard_link(at.theirs / "notes", where, error);
        break;
      case Plant::Fifo:
        // mkfifo reports through its return value and leaves the error code alone, hence the
        // separate message.
        if (::mkfifo(where.c_str(), 0666) != 0) return "no FIFO at " + where.string();
        break;
      case Plant::TheirFile:
        write_file(where, "their bytes");
        break;
    }
    return error ? "cannot plant at " + where.string() + ": " + error.message() : "";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    Site site;
    const EngineConfig config = site.config(dir);
    const auto files = build_files();
    const Published p = site.publish(41, files);
    // The part's path comes from the hash of the second file, data/base.pak, so the entry is
    // planted at exactly the path its download will use.
    const Places at{root_of(config), state_dir(config.data_dir, "dev"), dir / "theirs",
                    part_path(root_of(config), p.manifest.files[1].sha256())};
    // A machine whose install and data folders are open to every account.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    for (const fs::path& folder :
         {config.install_dir, at.root, at.root / "builds", at.root / "manifests",
          at.root / "staging", config.data_dir, at.state.parent_path(), at.state, at.theirs}) {
      fs::create_directories(folder);
      // The mode is set separately because the umask can take bits away from newly created
      // folders. It grants everything without the sticky bit, so another account may also remove
      // entries it does not own.
      fs::permissions(folder, fs::perms::all);
    }
    const auto as_planter = [&](const std::function<std::string()>& piece) {
      return c.as_other ? testsupport::as_other_user(piece) : piece();
    };
    // The notes have to exist before a hard link to them can be made. Writing them as the planter
    // makes them that account's property.
    ASSERT_EQ(as_planter([&] {
                write_file(at.theirs / "notes", "their notes");
                return std::string();
              }),
              "");
    ASSERT_EQ(as_planter([&] { return plant(c, at); }), "");

    // The check runs first, so it meets the planted entry before the install has had a chance to
    // replace it.
    auto checked = check_channel(config, "dev");
    ASSERT_TRUE(checked) << checked.error().message();
    Job job;
    auto applied = job.apply(config, p);
    ASSERT_TRUE(applied) << applied.error().message();

    expect_build_on_disk(config, 41, files);
    EXPECT_EQ(read_file(at.theirs / "notes"), "their notes");
    // Looks for new names beside the notes, which would mean that something was written through a
    // link to the folder.
    for (const auto& entry : fs::directory_iterator(at.theirs)) {
      EXPECT_EQ(entry.path().filename(), "notes");
    }
    for (const fs::path& folder : {at.root, at.state.parent_path(), at.state}) {
      EXPECT_FALSE(fs::is_symlink(folder)) << folder;
      EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    EXPECT_EQ(read_file(at.state / "accepted"), std::string(test::kIssued) + "\n");
    // A lock that still shared an inode with the notes would have their 11 bytes. Zero shows that
    // it is a file of its own.
    EXPECT_EQ(fs::file_size(at.root / "lock"), 0u);
  }
}

TEST(Apply, ARelativeInstallFolderIsNotALocalDisk) {
  TempFolder dir;
  Site site;
  EngineConfig config = site.config(dir);
  // A relative path would depend on the working directory of whoever starts the launcher. It is
  // refused, and the message repeats it as given.
  config.install_dir = "relative/client";
  Job job;
  auto refused = job.apply(config, site.publish(41, build_files()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "relative/client is not on a local disk");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A second manifest for build 41, with another issue time and one changed file, has to update the
// existing folder without being taken for a new build.
TEST(Apply, TheSameBuildNumberIssuedAgainChangesThatBuildInPlace) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = build_files();
  Job first;
  ASSERT_TRUE(first.apply(config, site.publish(41, files)));
  auto reissued = files;
  // The new text is 12 bytes long, and that is all the second apply should fetch for this file.
  reissued[3].bytes = "hello, fixed";
  Job second;
  auto applied = second.apply(
      config, site.publish(site.manifest_of(41, reissued, "2026-12-02T00:00:00Z"), reissued));
  ASSERT_TRUE(applied) << applied.error().message();
  expect_build_on_disk(config, 41, reissued);
  EXPECT_EQ(current_of(config), 41u);
  // The build number has not changed, so there is no earlier build to name. Writing 41 here would
  // make the build its own predecessor.
  EXPECT_FALSE(std::filesystem::exists(root_of(config) / "previous"));
  EXPECT_EQ(site.server().bytes_sent(site.blob_path_of(reissued[3].bytes)), 12u);
}

}  // namespace
}  // namespace engine
