#include "engine/bandwidth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "engine/download.h"
#include "platform/testsupport/fake_clock.h"
#include "testserver/server.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using testsupport::read_file;
using testsupport::TempFolder;

constexpr std::uint64_t kMiB = 1048576;

std::string payload(std::size_t size) {
  std::mt19937 random(3);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(BandwidthLimiter, WindowArithmetic) {
  platform::FakeClock clock;
  BandwidthLimiter limiter(0, clock);
  EXPECT_EQ(limiter.count(kMiB), nanoseconds(0));  // no cap
  limiter.set_limit(kMiB);
  EXPECT_EQ(limiter.count(kMiB / 4), milliseconds(250));
  clock.advance(milliseconds(250));
  EXPECT_EQ(limiter.count(kMiB / 4), milliseconds(250));
  // Behind the cap: no wait until the window is ahead again.
  clock.advance(milliseconds(1250));
  EXPECT_EQ(limiter.count(kMiB / 4), nanoseconds(0));
  EXPECT_EQ(limiter.window_bytes(), 3 * kMiB / 4);
  // Exactly 4 s after the start the window goes on; after that it restarts,
  // so a long pause is not made up by a burst.
  clock.advance(milliseconds(2500));
  EXPECT_EQ(limiter.count(kMiB), milliseconds(0));
  EXPECT_EQ(limiter.window_bytes(), 7 * kMiB / 4);
  clock.advance(nanoseconds(1));
  EXPECT_EQ(limiter.count(kMiB / 2), milliseconds(500));
  EXPECT_EQ(limiter.window_bytes(), kMiB / 2);
  // A new limit starts a new window.
  limiter.set_limit(2 * kMiB);
  EXPECT_EQ(limiter.count(kMiB), milliseconds(500));
  EXPECT_EQ(limiter.window_bytes(), kMiB);
}

// A program whose downloads another process's cap governs (the install
// worker) sleeps what that process answers for each chunk and counts
// nothing itself; without a cap it asks nothing.
TEST(BandwidthLimiter, CountedElsewhereItSleepsWhatTheOtherWindowAnswers) {
  platform::FakeClock clock;
  BandwidthLimiter limiter(kMiB, clock);
  std::vector<std::uint64_t> asked;
  limiter.count_elsewhere([&](std::uint64_t n) {
    asked.push_back(n);
    return milliseconds(asked.size() * 100);
  });
  const std::atomic<bool> never{false};
  EXPECT_TRUE(limiter.pace(kMiB / 4, never));
  EXPECT_TRUE(limiter.pace(kMiB / 8, never));
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{kMiB / 4, kMiB / 8}));
  EXPECT_EQ(clock.sleeps(), (std::vector<nanoseconds>{milliseconds(100), milliseconds(200)}));
  EXPECT_EQ(limiter.window_bytes(), 0u);
  limiter.set_limit(0);
  EXPECT_TRUE(limiter.pace(kMiB, never));
  EXPECT_EQ(asked.size(), 2u);
}

// Downloads side by side each count a chunk and sleep until it is due, so
// the window's count runs ahead of the clock by what they hold. A window
// that restarts keeps what is not yet due: the chunks still waiting would
// otherwise pass beside a full new budget.
TEST(BandwidthLimiter, ANewWindowKeepsWhatIsNotYetDue) {
  platform::FakeClock clock;
  BandwidthLimiter limiter(kMiB, clock);
  for (int download = 1; download <= 6; ++download) {
    EXPECT_EQ(limiter.count(kMiB), milliseconds(1000 * download));
  }
  clock.advance(milliseconds(4100));
  // 6 MiB counted, 4.1 s passed: 1.9 MiB still owed, then this chunk.
  const auto wait = limiter.count(kMiB / 4);
  EXPECT_NEAR(std::chrono::duration<double>(wait).count(), 2.15, 1e-6);
  EXPECT_NEAR(static_cast<double>(limiter.window_bytes()), 1.9 * kMiB + 0.25 * kMiB, 1.0);
}

class CappedFetch : public ::testing::Test {
 protected:
  CappedFetch() {
    downloader.clock = &clock;
    downloader.limiter = std::make_shared<BandwidthLimiter>(kMiB, clock);
    server.serve_bytes("/big", content);
  }

  base::Result<void, EngineError> run() {
    return fetch(downloader, server.url("/big"), dir / "big.part", content.size(), "big", cancel,
                 {});
  }

  TempFolder dir;
  testserver::Server server;
  platform::FakeClock clock;
  Downloader downloader = new_downloader(true);
  CancelFlag cancel{false};
  const std::string content = payload(4 * kMiB);
};

TEST_F(CappedFetch, OneMebibytePerSecondHoldsFourMebibytesToAboutFourSeconds) {
  ASSERT_TRUE(run());
  EXPECT_TRUE(read_file(dir / "big.part") == content);
  EXPECT_GE(clock.slept(), milliseconds(3700));
  EXPECT_LE(clock.slept(), milliseconds(4500));
}

TEST_F(CappedFetch, LiftingTheCapMidTransferTakesEffectAtOnce) {
  clock.set_sleep_hook([this] {
    if (clock.slept() >= milliseconds(1000)) downloader.limiter->set_limit(0);
  });
  ASSERT_TRUE(run());
  EXPECT_TRUE(read_file(dir / "big.part") == content);
  EXPECT_GE(clock.slept(), milliseconds(1000));
  EXPECT_LE(clock.slept(), milliseconds(1050));
}

TEST_F(CappedFetch, CancelEndsAWaitForTheCap) {
  clock.set_sleep_hook([this] {
    if (clock.slept() >= milliseconds(600)) cancel = true;
  });
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
  EXPECT_LE(clock.slept(), milliseconds(650));
}

// Two downloads at once on the real clock: alone, each would be paced to
// half the time they take together.
TEST(SharedCap, TwoTransfersAtOnceShareOneCap) {
  TempFolder dir;
  testserver::Server server;
  const std::string content = payload(2 * kMiB);
  server.serve_bytes("/a", content);
  server.serve_bytes("/b", content);
  Downloader downloader = new_downloader(true);
  downloader.limiter = std::make_shared<BandwidthLimiter>(8 * kMiB);
  const Downloader second = downloader;  // shares the limiter, as the jobs do
  CancelFlag cancel{false};

  const auto start = std::chrono::steady_clock::now();
  base::Result<void, EngineError> a, b;
  std::thread other([&] {
    b = fetch(second, server.url("/b"), dir / "b.part", content.size(), "b", cancel, {});
  });
  a = fetch(downloader, server.url("/a"), dir / "a.part", content.size(), "a", cancel, {});
  other.join();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // 4 MiB at 8 MiB/s: at least half a second, less the first chunk's share.
  EXPECT_GE(took, milliseconds(450));
  EXPECT_TRUE(read_file(dir / "a.part") == content);
  EXPECT_TRUE(read_file(dir / "b.part") == content);
}

}  // namespace
}  // namespace engine
