// Downloads that meet the faults players' machines and networks meet: a
// launcher killed mid-file, a disk that fills up, servers that stall or
// trickle.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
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
    if ((*count)++ == 0) s.bytes_per_second = std::uint64_t{512} * 1024;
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
  constexpr std::size_t kSocketBuffer = std::size_t{64} * 1024;
  // The queue, the chunk being paced, and what both sockets buffer (the
  // kernel doubles the size asked for).
  constexpr std::uint64_t kBound = 2 * kMiB + std::uint64_t{256} * 1024 + 4 * kSocketBuffer;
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

// What a download under the cap leaves fetched and unwritten when it ends:
// the bytes the server put on the connection past those in the part file.
// The server's own sockets are kept small, so its count is what left it.
// The bound is the download queue (8 chunks of 256 KiB, libcurl's buffer
// included), the chunk being written, the connection's receive buffer
// under a 1 MiB/s cap (about one second of it) and the server's socket.
constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::size_t kServerSocket = std::size_t{64} * 1024;
constexpr std::uint64_t kLostUnderOneMiB =
    2 * kMiB + std::uint64_t{256} * 1024 + kMiB + 4 * kServerSocket;

struct Ahead {
  std::uint64_t sent = 0;
  std::uint64_t written = 0;
};

// Waits until the server has seen the download's connection go, leaving
// `idle` others open.
bool wait_for_hang_up(const testserver::Server& server, std::size_t idle = 0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.open_connections() > idle && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  return server.open_connections() <= idle;
}

// Brings the loopback interface of a fresh network namespace up.
bool loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// New sockets of this network namespace start with 4 MiB receive buffers.
bool large_receive_buffers() {
  std::ofstream settings("/proc/sys/net/ipv4/tcp_rmem");
  settings << "4096 4194304 33554432";
  settings.flush();
  return static_cast<bool>(settings);
}

// Runs `download` in a child process inside a network namespace of its own
// whose sockets start with 4 MiB receive buffers: what the system's own
// tuning grows them to on a fast link, here from the first byte, so the
// test does not depend on how a loopback link tunes itself. None with the
// reason when the system allows no such namespace.
base::Result<Ahead, std::string> in_network_of_large_buffers(
    const std::function<std::optional<Ahead>()>& download) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return base::fail(std::string("no pipe"));
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string answer = "skip: ";
    if (::unshare(CLONE_NEWNET) != 0) {
      answer += std::string("no network namespace: ") + std::strerror(errno);
    } else if (!loopback_up()) {
      answer += "the namespace's loopback does not come up";
    } else if (!large_receive_buffers()) {
      answer += "the namespace's socket buffers cannot be set";
    } else if (auto ahead = download()) {
      answer = std::to_string(ahead->sent) + " " + std::to_string(ahead->written);
    } else {
      answer = "failed";
    }
    (void)!::write(report[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (answer.rfind("skip: ", 0) == 0 || answer == "failed" || answer.empty()) {
    return base::fail(answer.empty() ? std::string("the child said nothing") : answer);
  }
  Ahead ahead;
  std::sscanf(answer.c_str(), "%" SCNu64 " %" SCNu64, &ahead.sent, &ahead.written);
  return ahead;
}

bool skipped(const std::string& why) {
  return why.rfind("skip: ", 0) == 0;
}

// The launcher killed three seconds into a download under a 1 MiB/s cap.
TEST(FetchFaults, AKillUnderTheCapLosesLittleOfWhatTheServerSent) {
  TempFolder dir;
  const auto part = dir / "blob.part";
  auto ahead = in_network_of_large_buffers([&part]() -> std::optional<Ahead> {
    testserver::Server server(testserver::Options{.send_buffer = kServerSocket});
    const std::string content = payload(24 * kMiB);
    server.serve_bytes("/blob", content);
    platform::ProcessSpec spec;
    spec.program = QN_FETCH_CHILD;
    spec.arguments = {server.url("/blob"), part.string(), std::to_string(content.size()),
                      std::to_string(kMiB)};
    auto child = platform::start_process(spec);
    if (!child) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (size_of(part) < 3 * kMiB && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    if (::kill((*child)->id(), SIGKILL) != 0) return std::nullopt;
    auto status = (*child)->wait();
    if (!status || !status->signaled() || !wait_for_hang_up(server)) return std::nullopt;
    return Ahead{server.bytes_sent("/blob"), size_of(part)};
  });
  if (!ahead && skipped(ahead.error())) GTEST_SKIP() << ahead.error();
  ASSERT_TRUE(ahead) << ahead.error();
  ASSERT_GE(ahead->written, 3 * kMiB);
  ASSERT_GE(ahead->sent, ahead->written);
  EXPECT_LE(ahead->sent - ahead->written, kLostUnderOneMiB)
      << "sent " << ahead->sent << ", written " << ahead->written;
}

// A stop under the cap after the cap changed: the next file's connection
// is bounded by the new cap, also where a connection of the old one is idle,
// and a running download's connection follows a new cap. A window the
// connection advertised before a change is not taken back, so the stop
// comes one MiB after what the server put on it meanwhile is written.
TEST(FetchFaults, AStopUnderTheCapLosesLittleOfWhatTheServerSentWhenTheCapChanges) {
  struct Case {
    const char* name;
    std::uint64_t first_cap;
    std::uint64_t later_cap;
    bool next_file;  // the later cap from the next file on, else from 1 MiB in
    std::uint64_t lost_at_most;
  };
  const Case cases[] = {
      {"1 MiB/s throughout", kMiB, kMiB, false, kLostUnderOneMiB},
      {"a file without a cap, then 1 MiB/s", 0, kMiB, true, kLostUnderOneMiB},
      {"a file at 2 MiB/s, then 1 MiB/s", 2 * kMiB, kMiB, true, kLostUnderOneMiB},
      // The kernel lets a running connection shrink only as it drains: it
      // keeps within the bound of the cap it started under.
      {"from 2 MiB/s down to 1 MiB/s", 2 * kMiB, kMiB, false, kLostUnderOneMiB + kMiB},
      {"from 1 MiB/s up to 2 MiB/s", kMiB, 2 * kMiB, false, kLostUnderOneMiB + kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const auto part = dir / "blob.part";
    auto ahead = in_network_of_large_buffers([&c, &dir, &part]() -> std::optional<Ahead> {
      testserver::Server server(testserver::Options{.send_buffer = kServerSocket});
      const std::string content = payload(32 * kMiB);
      server.serve_bytes("/blob", content);
      Downloader downloader = new_downloader(true);
      downloader.limiter = std::make_shared<BandwidthLimiter>(c.first_cap);
      CancelFlag cancel{false};
      if (c.next_file) {
        const std::string first(2 * kMiB, 'f');
        server.serve_bytes("/first", first);
        if (!fetch(downloader, server.url("/first"), dir / "first.part", first.size(), "first",
                   cancel, {})) {
          return std::nullopt;
        }
        downloader.limiter->set_limit(c.later_cap);
      }
      // The first file's connection may stay open, idle.
      const std::size_t idle = server.open_connections();
      bool changed = c.next_file;
      std::optional<std::uint64_t> let_in;
      auto result = fetch(downloader, server.url("/blob"), part, content.size(), "blob", cancel,
                          [&](std::uint64_t done) {
                            if (let_in) {
                              if (done >= *let_in + kMiB) cancel = true;
                            } else if (changed) {
                              let_in = server.bytes_sent("/blob");
                            } else if (done >= kMiB) {
                              downloader.limiter->set_limit(c.later_cap);
                              changed = true;
                            }
                          });
      if (result || result.error().kind() != ErrorKind::Cancelled) return std::nullopt;
      if (!wait_for_hang_up(server, idle)) return std::nullopt;
      return Ahead{server.bytes_sent("/blob"), size_of(part)};
    });
    if (!ahead && skipped(ahead.error())) GTEST_SKIP() << ahead.error();
    ASSERT_TRUE(ahead) << ahead.error();
    ASSERT_GE(ahead->sent, ahead->written);
    EXPECT_LE(ahead->sent - ahead->written, c.lost_at_most)
        << "sent " << ahead->sent << ", written " << ahead->written;
  }
}

}  // namespace
}  // namespace engine
