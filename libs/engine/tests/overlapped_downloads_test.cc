// Downloads of one apply run side by side; these tests hold them to the
// rules of one download at a time: a stop or a server fault leaves every
// partial file resumable and the current build untouched, and the error
// reported is that of the first failing file in the manifest's order.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "engine/apply.h"
#include "engine/bandwidth.h"
#include "engine/installed_build.h"
#include "engine/plan.h"
#include "install_helpers.h"

namespace engine {
namespace {

using test::File;
using test::Published;
using test::Site;
using testsupport::read_file;
using testsupport::TempFolder;

constexpr std::size_t kNewFiles = 6;
constexpr std::size_t kNewFileBytes = std::size_t{512} * 1024;

struct ApplyRun {
  std::atomic<bool> cancel{false};
  std::function<void(const Progress&)> on_report;
  std::uint64_t last_done = 0;
  bool went_back = false;

  base::Result<std::uint64_t, EngineError> apply(const EngineConfig& config, const Published& p) {
    JobContext context{cancel, [this](const Progress& r) {
                         if (r.phase == ProgressPhase::Downloading) {
                           if (r.done < last_done) went_back = true;
                           last_done = r.done;
                         }
                         if (on_report) on_report(r);
                       }};
    return apply_build(config, "dev", p.manifest, p.bytes, p.signature, p.url, context);
  }
};

std::filesystem::path root_of(const EngineConfig& config) {
  return channel_root(config.install_dir, "dev");
}

// Build 41 (installed) and build 42, which adds six files of 512 KiB that
// the server sends slowly, so that they are all in flight at once.
struct Update {
  TempFolder dir;
  Site site;
  EngineConfig config = site.config(dir);
  std::vector<File> old_files = {{"bin/game", test::content("game", 4000)},
                                 {"readme.txt", "hello"}};
  std::vector<File> new_files;
  Published next;

  Update() {
    ApplyRun first;
    EXPECT_TRUE(first.apply(config, site.publish(41, old_files)));
    new_files = old_files;
    for (std::size_t i = 0; i < kNewFiles; ++i) {
      new_files.push_back({"data/pak" + std::to_string(i) + ".pak",
                           test::content("pak" + std::to_string(i), kNewFileBytes)});
    }
    next = site.publish(42, new_files);
    for (std::size_t i = 0; i < kNewFiles; ++i) serve_slowly(i);
  }

  const File& added(std::size_t i) const { return new_files[old_files.size() + i]; }
  std::string blob_of(std::size_t i) const { return site.blob_path_of(added(i).bytes); }

  void serve_slowly(std::size_t i) {
    testserver::Script slow;
    slow.body = added(i).bytes;
    slow.ranges = true;
    slow.bytes_per_second = std::uint64_t{1024} * 1024;
    site.server().script(blob_of(i), slow);
  }

  void fail_with_404(std::size_t i, std::chrono::milliseconds after) {
    testserver::Script missing;
    missing.status = 404;
    missing.stall_before_head = after;
    site.server().script(blob_of(i), missing);
  }

  // Build 41 is still the one to play.
  void expect_current_untouched() {
    EXPECT_EQ(*read_pointer(root_of(config), Pointer::Current), 41u);
    auto installed = installed_build(config, "dev");
    ASSERT_TRUE(installed && *installed);
    EXPECT_EQ((*installed)->build, 41u);
  }

  // Every partial download holds the start of its file; the sizes held.
  std::vector<std::uint64_t> expect_parts_are_prefixes() {
    std::vector<std::uint64_t> held;
    for (std::size_t i = 0; i < kNewFiles; ++i) {
      const auto part = part_path(root_of(config), Sha256::hex_of(added(i).bytes));
      std::uint64_t size = 0;
      if (std::filesystem::exists(part)) {
        const std::string bytes = read_file(part);
        EXPECT_EQ(bytes, added(i).bytes.substr(0, bytes.size())) << added(i).path;
        size = bytes.size();
      }
      held.push_back(size);
    }
    return held;
  }

  // The next apply completes, asking only for what each part lacks.
  void expect_resume(const std::vector<std::uint64_t>& held) {
    const std::size_t served_before = site.server().total_requests();
    ApplyRun again;
    auto applied = again.apply(config, next);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_FALSE(again.went_back);
    for (const File& f : new_files) {
      EXPECT_EQ(read_file(build_dir(root_of(config), 42) / f.path), f.bytes) << f.path;
    }
    for (std::size_t i = 0; i < kNewFiles; ++i) {
      if (held[i] == 0 || held[i] == kNewFileBytes) continue;
      const auto last = site.server().last(blob_of(i));
      ASSERT_TRUE(last);
      EXPECT_EQ(last->header("Range"), "bytes=" + std::to_string(held[i]) + "-");
    }
    EXPECT_GT(site.server().total_requests(), served_before);
  }
};

std::size_t parts_in_flight(const std::vector<std::uint64_t>& held) {
  std::size_t n = 0;
  for (std::uint64_t size : held) n += size > 0 && size < kNewFileBytes ? 1 : 0;
  return n;
}

TEST(OverlappedDownloads, AStopLeavesEveryPartResumableAndCurrentUntouched) {
  Update update;
  ApplyRun stopped;
  stopped.on_report = [&](const Progress& r) {
    if (r.phase == ProgressPhase::Downloading && r.done > kNewFileBytes) stopped.cancel = true;
  };
  auto result = stopped.apply(update.config, update.next);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
  EXPECT_FALSE(stopped.went_back);
  update.expect_current_untouched();
  const std::vector<std::uint64_t> held = update.expect_parts_are_prefixes();
  // Several files were under way when the stop came.
  EXPECT_GE(parts_in_flight(held), 2u);
  update.expect_resume(held);
}

TEST(OverlappedDownloads, AServerFaultStopsTheOthersAndLeavesTheirPartsResumable) {
  Update update;
  // The fourth new file is missing on the server, found only once the
  // others are well under way.
  update.fail_with_404(3, std::chrono::milliseconds(300));
  ApplyRun failed;
  auto result = failed.apply(update.config, update.next);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::NotFound);
  EXPECT_NE(result.error().message().find(update.blob_of(3)), std::string::npos)
      << result.error().message();
  update.expect_current_untouched();
  const std::vector<std::uint64_t> held = update.expect_parts_are_prefixes();
  EXPECT_GE(parts_in_flight(held), 1u);
  // The files before the missing one were let finish and are in the build.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read_file(build_dir(root_of(update.config), 42) / update.added(i).path),
              update.added(i).bytes);
  }

  update.serve_slowly(3);
  update.expect_resume(held);
}

TEST(OverlappedDownloads, TheFirstFailingFileInManifestOrderIsReportedWhicheverFailsFirst) {
  struct Case {
    const char* name;
    std::chrono::milliseconds earlier_fails_after;
    std::chrono::milliseconds later_fails_after;
  };
  const Case cases[] = {
      {"the earlier file fails first", std::chrono::milliseconds(0),
       std::chrono::milliseconds(400)},
      {"the later file fails first", std::chrono::milliseconds(400), std::chrono::milliseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update update;
    update.fail_with_404(1, c.earlier_fails_after);
    update.fail_with_404(4, c.later_fails_after);
    ApplyRun failed;
    auto result = failed.apply(update.config, update.next);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(result.error().message(),
              EngineError::not_found(update.site.server().url(update.blob_of(1))).message());
    update.expect_current_untouched();
  }
}

// Under a cap the downloads that run side by side take from the server no
// more than the cap's 4 s window lets through, plus a small fixed margin,
// from the first second on, and each byte once: every connection filling
// its own kernel buffer and read-ahead would have the first seconds of a
// capped install run at the link's full speed. The server's sockets are
// kept small, so its count is what left it.
TEST(OverlappedDownloads, UnderACapTheServerSendsWhatTheCapAllowsFromTheFirstSecond) {
  using Seconds = std::chrono::duration<double>;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 20;
  constexpr std::size_t kFileBytes = std::size_t{768} * 1024;
  // As many as an apply downloads at once.
  constexpr std::size_t kSideBySide = 8;
  // What the downloads hold ahead of the cap together: each connection's
  // receive buffer (a second of its share, 64 KiB at least), what its
  // transfer read ahead, the chunk it paces, and the server's socket.
  constexpr std::uint64_t kMargin = std::uint64_t{2} << 20;
  TempFolder dir;
  Site site("dev", testserver::Options{.send_buffer = 16384});
  EngineConfig config = site.config(dir);
  config.downloader.limiter->set_limit(kCap);
  std::vector<File> files = {{"bin/game", test::content("game", 4000)}};
  for (std::size_t i = 0; i < kSideBySide; ++i) {
    files.push_back({"data/pak" + std::to_string(i) + ".pak",
                     test::content("pak" + std::to_string(i), kFileBytes)});
  }
  const Published p = site.publish(7, files);

  // Counted from before the apply, so the cap's allowance at each moment
  // is, if anything, larger than the truth.
  const auto start = std::chrono::steady_clock::now();
  double most_ahead = 0;
  std::uint64_t first_window = 0;
  ApplyRun run;
  run.on_report = [&](const Progress& r) {
    if (r.phase != ProgressPhase::Downloading) return;
    const double passed = Seconds(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t sent = site.blob_bytes_sent(files);
    most_ahead = std::max(most_ahead, static_cast<double>(sent) - passed * kCap);
    if (passed <= Seconds(kLimiterWindow).count()) first_window = sent;
  };
  auto applied = run.apply(config, p);
  ASSERT_TRUE(applied) << applied.error().message();
  RecordProperty("sent_in_the_first_window", std::to_string(first_window));
  RecordProperty("most_sent_ahead_of_the_cap", std::to_string(most_ahead));
  EXPECT_LE(most_ahead, static_cast<double>(kMargin));
  EXPECT_LE(first_window, kLimiterWindow.count() * kCap + kMargin);
  EXPECT_EQ(site.blob_bytes_sent(files), p.manifest.total_size);
}

}  // namespace
}  // namespace engine
