// Downloads a 1 GiB file from the loopback test server with the curl command
// and with our client (sink and stream modes), and prints the speeds, their
// ratios and the peak memory of this process, which must not grow with the
// file.

#include <spawn.h>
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

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kSize = 1ull << 30;
constexpr int kRounds = 3;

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
    block[0] = static_cast<char>(done >> 20);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double curl_command(const std::string& url) {
  std::vector<std::string> args = {"curl", "-s", "-f", "-o", "/dev/null", "--noproxy", "*", url};
  std::vector<char*> argv;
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
    return http::Flow::proceed;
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
  return answer && answer->status == 200 && sink.received == kSize ? took : -1;
}

double client_stream(const http::Agent& agent, const std::string& url) {
  http::Request r;
  r.url = url;
  auto start = Clock::now();
  auto stream = agent.open(r);
  if (!stream || stream->head().status != 200) return -1;
  std::uint64_t received = 0;
  for (;;) {
    http::Piece piece = stream->next(std::chrono::seconds(5));
    if (piece.kind == http::Piece::Kind::chunk) {
      received += piece.bytes.size();
    } else if (piece.kind != http::Piece::Kind::waiting) {
      if (piece.kind != http::Piece::Kind::end) return -1;
      break;
    }
  }
  double took = seconds_since(start);
  return received == kSize ? took : -1;
}

template <typename F>
double best_of(F&& run) {
  double best = -1;
  for (int i = 0; i < kRounds; ++i) {
    double took = run();
    if (took < 0) return -1;
    if (best < 0 || took < best) best = took;
  }
  return best;
}

double mib_per_second(double seconds) {
  return seconds > 0 ? kSize / seconds / (1 << 20) : 0;
}

}  // namespace

int main() {
  auto folder = std::filesystem::temp_directory_path() /
                ("bench_http-" + std::to_string(static_cast<long>(::getpid())));
  std::filesystem::create_directories(folder);
  auto file = folder / "blob";
  make_file(file);
  int rc = 0;
  {
    testserver::Server server(testserver::Options{std::chrono::minutes(5)});
    server.serve_file("/blob", file);
    std::string url = server.url("/blob");
    http::AgentOptions options;
    options.proxy = http::ProxyUse::none;
    http::Agent agent(options);

    curl_command(url);  // warms the page cache for both
    long rest_kib = peak_rss_kib();
    double curl_s = best_of([&] { return curl_command(url); });
    double sink_s = best_of([&] { return client_sink(agent, url); });
    double stream_s = best_of([&] { return client_stream(agent, url); });
    long peak_kib = peak_rss_kib();

    if (curl_s < 0 || sink_s < 0 || stream_s < 0) {
      std::fprintf(stderr, "a download failed (curl %.3f, sink %.3f, stream %.3f)\n", curl_s,
                   sink_s, stream_s);
      rc = 1;
    } else {
      std::printf("curl -o /dev/null     %8.1f MiB/s\n", mib_per_second(curl_s));
      std::printf("http::Agent sink      %8.1f MiB/s  ratio %.2f\n", mib_per_second(sink_s),
                  curl_s / sink_s);
      std::printf("http::Agent stream    %8.1f MiB/s  ratio %.2f\n", mib_per_second(stream_s),
                  curl_s / stream_s);
      std::printf("peak RSS %ld KiB (before the downloads %ld KiB, growth %ld KiB)\n", peak_kib,
                  rest_kib, peak_kib - rest_kib);
      if (curl_s / sink_s < 0.9 || curl_s / stream_s < 0.9) rc = 2;
    }
  }
  std::filesystem::remove_all(folder);
  return rc;
}
