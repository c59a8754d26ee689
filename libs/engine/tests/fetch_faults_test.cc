// Downloads that meet the faults players' machines and networks meet: a
// launcher killed mid-file, a disk that fills up, servers that stall or
// trickle.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "engine/download.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/testsupport/fake_clock.h"
#include "testserver/server.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using std::chrono::milliseconds;
using testserver::Script;
using testsupport::read_file;
using testsupport::TempFolder;

std::string payload(std::size_t size) {
  std::mt19937 random(5);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::uint64_t size_of(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

TEST(FetchFaults, AKilledDownloaderIsResumedByTheNextProcess) {
  TempFolder dir;
  testserver::Server server;
  const std::string content = payload(1 << 20);
  auto count = std::make_shared<int>(0);
  server.handle("/blob", [&content, count](const testserver::Seen&) {
    // The first download trickles so that it is surely killed mid-file.
    Script s{.body = content, .ranges = true};
    if ((*count)++ == 0) s.bytes_per_second = 512 * 1024;
    return s;
  });
  const auto part = dir / "blob.part";

  platform::ProcessSpec spec;
  spec.program = QN_FETCH_CHILD;
  spec.arguments = {server.url("/blob"), part.string(), std::to_string(content.size())};
  auto child = platform::start_process(spec);
  ASSERT_TRUE(child) << child.error().text();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (size_of(part) < 200000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_EQ(::kill((*child)->id(), SIGKILL), 0);
  auto status = (*child)->wait();
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->signaled());
  const std::uint64_t left = size_of(part);
  ASSERT_GE(left, 200000u);
  ASSERT_LT(left, content.size());
  EXPECT_TRUE(read_file(part) == content.substr(0, left));

  Downloader downloader = new_downloader(true);
  CancelFlag cancel{false};
  ASSERT_TRUE(fetch(downloader, server.url("/blob"), part, content.size(), "blob", cancel, {}));
  EXPECT_TRUE(read_file(part) == content);
  const auto resumed = server.last("/blob");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->header("Range"), "bytes=" + std::to_string(left) + "-");
}

// A small file system of its own, mounted for the test and unmounted after.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST(FetchFaults, AFullDiskNamesThePartAndKeepsIt) {
  TempFolder dir;
  SmallDisk disk(dir / "disk");
  if (!disk.mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why()
                 << "); run as root to see the full-disk case";
  }
  testserver::Server server;
  const std::string content = payload(1 << 20);
  server.serve_bytes("/blob", content);
  Downloader downloader = new_downloader(true);
  CancelFlag cancel{false};
  const auto part = dir / "disk" / "blob.part";
  auto result = fetch(downloader, server.url("/blob"), part, content.size(), "blob", cancel, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Io);
  EXPECT_EQ(result.error().message(),
            "writing " + part.string() + ": No space left on device (os error 28)");
  EXPECT_EQ(server.requests("/blob"), 1u);  // not tried again
  ASSERT_TRUE(std::filesystem::exists(part));
  const std::string kept = read_file(part);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_TRUE(kept == content.substr(0, kept.size()));
}

// Servers that hold a download or a small fetch without delivering it. The
// limits here are short; the servers' stalls and trickles are far longer, so
// a slow machine can only make a case fail sooner, never pass wrongly.
TEST(FetchFaults, StallsAndTricklesEndInNoAnswerOrAStopInsteadOfHoldingTheLauncher) {
  struct Case {
    const char* name;
    Script script;
    bool small;  // get_small, else fetch
    bool stop;   // the player presses stop after a moment
    ErrorKind kind;
    std::string message_start;
    std::size_t requests;
  };
  const std::string body = payload(300000);
  const std::vector<Case> cases = {
      {"a body trickling at 20 bytes a second",
       Script{.body = body, .ranges = true, .bytes_per_second = 20}, false, false,
       ErrorKind::NoAnswer, "the download server did not answer: the connection went quiet at ", 5},
      {"a small fetch whose head never comes",
       Script{.body = "{}", .stall_before_head = milliseconds(15000)}, true, false,
       ErrorKind::NoAnswer, "the download server did not answer: no byte arrived for ", 1},
      {"a small fetch that falls silent",
       Script{.body = body, .stall_after = 10, .stall_mid_body = milliseconds(15000)}, true, false,
       ErrorKind::NoAnswer, "the download server did not answer: no byte arrived for ", 1},
      {"a small fetch trickling at 20 bytes a second", Script{.body = body, .bytes_per_second = 20},
       true, false, ErrorKind::NoAnswer,
       "the download server did not answer: the exchange took over ", 1},
      {"a stop during a stalled small fetch",
       Script{.body = "{}", .stall_before_head = milliseconds(15000)}, true, true,
       ErrorKind::Cancelled, "", 1},
      {"a stop during a trickling small fetch", Script{.body = body, .bytes_per_second = 20}, true,
       true, ErrorKind::Cancelled, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    testserver::Server server;
    server.script("/x", c.script);
    platform::FakeClock clock;
    Downloader downloader = new_downloader(true);
    downloader.clock = &clock;  // back-off waits pass at once
    downloader.quiet_limit = milliseconds(600);
    downloader.chunk_wait = milliseconds(100);
    downloader.small_fetch_limit = milliseconds(1500);
    CancelFlag stop{false};
    if (c.stop) {
      // Longer than the limits would allow, to show that the stop and not a
      // limit ended it.
      downloader.quiet_limit = milliseconds(60000);
      downloader.small_fetch_limit = milliseconds(60000);
      downloader.stop = &stop;
    }
    std::thread presser;
    if (c.stop) {
      presser = std::thread([&stop] {
        std::this_thread::sleep_for(milliseconds(300));
        stop = true;
      });
    }
    const auto started = std::chrono::steady_clock::now();
    base::Result<void, EngineError> result;
    if (c.small) {
      auto got = get_small(downloader, server.url("/x"));
      if (!got) result = base::fail(std::move(got).error());
    } else {
      result = fetch(downloader, server.url("/x"), dir / "x.part", body.size(), "x", stop, {});
    }
    const auto took = std::chrono::steady_clock::now() - started;
    if (presser.joinable()) presser.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), c.kind) << result.error().message();
    EXPECT_EQ(result.error().message().rfind(c.message_start, 0), 0u) << result.error().message();
    EXPECT_EQ(server.requests("/x"), c.requests);
    // Far below the server's own bound of 20 s per answer.
    EXPECT_LT(took, std::chrono::seconds(12));
  }
}

// The cap holds a download back, so the network waits on the launcher: that
// is no trickle, however few bytes each window of waiting brings.
TEST(FetchFaults, ADownloadHeldBackByTheOwnCapIsNoTrickle) {
  TempFolder dir;
  testserver::Server server;
  const std::string content = payload(3 << 20);
  server.serve_bytes("/blob", content);
  Downloader downloader = new_downloader(true);
  downloader.limiter = std::make_shared<BandwidthLimiter>(1 << 20);
  downloader.quiet_limit = milliseconds(500);
  downloader.chunk_wait = milliseconds(100);
  // More than the cap lets through in any window of the quiet limit.
  downloader.quiet_minimum_bytes = 8 << 20;
  CancelFlag cancel{false};
  auto result =
      fetch(downloader, server.url("/blob"), dir / "blob.part", content.size(), "blob", cancel, {});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(read_file(dir / "blob.part") == content);
  EXPECT_EQ(server.requests("/blob"), 1u);
}

// Under a cap, what the connection delivered ahead of the limiter is lost
// when the launcher is stopped or killed: at most the 8 chunks of 256 KiB
// the download queue holds. The sockets' own buffers, which grow to
// megabytes on loopback and would hide the queue, are kept small here.
TEST(FetchFaults, UnderACapLittleIsReceivedAheadOfTheLimiter) {
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::size_t kSocketBuffer = 64 * 1024;
  // The queue, the chunk being paced, and what both sockets buffer (the
  // kernel doubles the size asked for).
  constexpr std::uint64_t kBound = 2 * kMiB + 256 * 1024 + 4 * kSocketBuffer;
  TempFolder dir;
  testserver::Server server(testserver::Options{.send_buffer = kSocketBuffer});
  const std::string content = payload(24 * kMiB);
  server.serve_bytes("/blob", content);
  auto options = downloader_agent_options(true);
  options.socket_receive_buffer = kSocketBuffer;
  Downloader downloader = new_downloader(true);
  downloader.agent = http::Agent(options);
  downloader.limiter = std::make_shared<BandwidthLimiter>(kMiB);
  CancelFlag cancel{false};
  std::uint64_t most_ahead = 0;
  auto result = fetch(downloader, server.url("/blob"), dir / "blob.part", content.size(), "blob",
                      cancel, [&](std::uint64_t done) {
                        const std::uint64_t sent = server.bytes_sent("/blob");
                        if (sent > done) most_ahead = std::max(most_ahead, sent - done);
                        // A stop (or a kill) three seconds in.
                        if (done >= 3 * kMiB) cancel = true;
                      });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
  EXPECT_GT(most_ahead, 0u);
  EXPECT_LE(most_ahead, kBound);
}

}  // namespace
}  // namespace engine
