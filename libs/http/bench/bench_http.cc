// Downloads a 1 GiB file from the loopback test server with the curl command
// and with our client (sink and stream modes), and prints the speeds, their
// ratios and the peak memory of this process, which must not grow with the
// file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http/agent.h"
#include "testserver/server.h"
#include "testsupport/temp_folder.h"

// POSIX leaves this declaration to the program. posix_spawnp takes the child's environment as an
// argument, and passing this one lets curl inherit ours.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Must stay a multiple of the 1 MiB block in make_file, which writes whole blocks only: 2^30 bytes
// are exactly 1024 of them. Each client run must receive exactly this count.
constexpr std::uint64_t kSize = 1ull << 30;
constexpr int kRounds = 5;

// VmHWM is the highest resident size the process has reached, so it never falls. The 6 skips the
// "VmHWM:" label, and strtol passes over the blanks and stops at the unit. Without such a line the
// result is -1.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

void make_file(const std::filesystem::path& path) {
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 7);
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t done = 0; done < kSize; done += block.size()) {
    // Stamps the block's index, modulo 256, into its first byte, so that neighbouring blocks are
    // not identical.
    block[0] = static_cast<char>(done >> 20);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns the seconds taken, or -1 on failure. The time includes starting the process; -f makes an
// HTTP error a non-zero exit, and the star reaches curl unexpanded because no shell is involved.
double curl_command(const std::string& url, const std::string& output) {
  std::vector<std::string> args = {"curl", "-s", "-f", "-o", output, "--noproxy", "*", url};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, so that vector must not be changed until the
  // spawn is done.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double took = seconds_since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

class CountingSink : public http::BodySink {
 public:
  http::Flow on_chunk(std::string_view bytes) override {
    received += bytes.size();
    return http::Flow::Proceed;
  }
  std::uint64_t received = 0;
};

double client_sink(const http::Agent& agent, const std::string& url) {
  CountingSink sink;
  http::Request r;
  r.url = url;
  auto start = Clock::now();
  auto answer = agent.send(r, sink);
  double took = seconds_since(start);
  // The count is compared too, so a body that ended early is a failure and not a fast time.
  return answer && answer->status == 200 && sink.received == kSize ? took : -1;
}

// Reads the body through a Stream and writes it to `output` (or drops it
// when empty), as the engine's download loop does.
double client_stream(const http::Agent& agent, const std::string& url, const std::string& output) {
  http::Request r;
  r.url = url;
  auto start = Clock::now();
  int fd = -1;
  // Opening the file falls inside the timed part, as it does for curl, which creates its own
  // output file.
  if (!output.empty()) {
    fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
  }
  std::uint64_t received = 0;
  bool ok = false;
  if (auto stream = agent.open(r); stream && stream->head().status == 200) {
    for (;;) {
      http::Piece piece = stream->next(std::chrono::seconds(5));
      if (piece.kind == http::Piece::Kind::Chunk) {
        received += piece.bytes.size();
        // A short write ends the loop with `ok` still false, so the run fails even if `received`
        // has already reached the full size.
        if (fd >= 0 && ::write(fd, piece.bytes.data(), piece.bytes.size()) !=
                           static_cast<ssize_t>(piece.bytes.size())) {
          break;
        }
      } else if (piece.kind != http::Piece::Kind::Waiting) {
        // Waiting just goes round again. Of the remaining kinds, only End counts as a complete
        // body.
        ok = piece.kind == http::Piece::Kind::End;
        break;
      }
    }
  }
  if (fd >= 0) ::close(fd);
  double took = seconds_since(start);
  return ok && received == kSize ? took : -1;
}

// The best time of each way over a few rounds, the ways taken in turn so
// that other load on the machine falls on all of them alike.
struct Best {
  double seconds = -1;
  // A failure is remembered even if later rounds succeed: after 2.0, -1 and 1.5 the best time is
  // 1.5, yet `failed` stays true and the whole run is rejected.
  void add(double took) {
    if (took < 0) failed = true;
    if (took >= 0 && (seconds < 0 || took < seconds)) seconds = took;
  }
  bool failed = false;
};

// Counts the switches of all threads in this process; RUSAGE_SELF leaves out child processes, so
// curl's own are not included.
long voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

double mib_per_second(double seconds) {
  return seconds > 0 ? kSize / seconds / (1 << 20) : 0;
}

}  // namespace

int main() {
  const testsupport::TempFolder folder("bench_http");
  auto file = folder / "blob";
  make_file(file);
  int rc = 0;
  {
    testserver::Server server(testserver::Options{std::chrono::minutes(5)});
    server.serve_file("/blob", file);
    std::string url = server.url("/blob");
    http::AgentOptions options;
    options.proxy = http::ProxyUse::None;
    http::Agent agent(options);

    std::string curl_out = (folder / "curl.out").string();
    std::string our_out = (folder / "http.out").string();
    curl_command(url, "/dev/null");  // warms the page cache for every way
    // Read after the warm-up, so memory the in-process server needed for one full download is
    // already in the baseline and not taken for growth.
    long rest_kib = peak_rss_kib();
    Best curl_null, sink_null, stream_null, curl_file, stream_file;
    long switches = voluntary_switches();
    for (int round = 0; round < kRounds; ++round) {
      curl_null.add(curl_command(url, "/dev/null"));
      sink_null.add(client_sink(agent, url));
      stream_null.add(client_stream(agent, url, ""));
      curl_file.add(curl_command(url, curl_out));
      stream_file.add(client_stream(agent, url, our_out));
    }
    switches = voluntary_switches() - switches;
    long peak_kib = peak_rss_kib();

    for (const Best* b : {&curl_null, &sink_null, &stream_null, &curl_file, &stream_file}) {
      if (b->failed) rc = 1;
    }
    // Ratios are printed only when all the ways succeeded, since one without a good round would
    // still have -1 as its time.
    if (rc != 0) {
      std::fprintf(stderr, "a download failed\n");
    } else {
      // The ratio is the bar's time over this way's time, so above 1 is faster than curl: 0.50 s
      // for curl against 0.625 s for ours prints 0.80.
      auto line = [](const char* what, const Best& way, const Best& bar) {
        std::printf("%-34s %8.1f MiB/s  ratio %.2f\n", what, mib_per_second(way.seconds),
                    bar.seconds / way.seconds);
      };
      std::printf("1 GiB from the loopback test server, best of %d\n", kRounds);
      line("curl -o /dev/null", curl_null, curl_null);
      line("http::Agent::send to a sink", sink_null, curl_null);
      line("http::Agent::open, Stream dropped", stream_null, curl_null);
      line("curl -o file", curl_file, curl_file);
      line("http::Agent::open, Stream to file", stream_file, curl_file);
      std::printf("peak RSS %ld KiB (before the downloads %ld KiB, growth %ld KiB)\n", peak_kib,
                  rest_kib, peak_kib - rest_kib);
      std::printf("%ld voluntary thread switches\n", switches);
      // Exit code 2 means that all downloads worked but ours fell below nine tenths of curl's
      // speed; 1 means a failed download. The dropped stream is printed but does not affect the
      // code.
      if (curl_null.seconds / sink_null.seconds < 0.9 ||
          curl_file.seconds / stream_file.seconds < 0.9) {
        rc = 2;
      }
    }
  }
  return rc;
}
