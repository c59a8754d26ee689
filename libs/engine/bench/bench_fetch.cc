// engine::fetch of a 1 GiB file from the loopback test server, without a
// cap, against `curl -o` of the same file, and the peak memory of the fetch
// above this process at rest.

#include <fcntl.h>

#include <algorithm>
#include <cstdio>

#include "bench_common.h"
#include "engine/download.h"
#include "testserver/server.h"

int main() {
  using namespace engine::bench;
  BenchDir dir;
  const auto source = dir.path() / "source.bin";
  make_file(source);
  testserver::Server server(testserver::Options{.handler_bound = std::chrono::minutes(10)});
  server.serve_file("/blob", source);
  const std::string url = server.url("/blob");
  const engine::Downloader downloader = engine::new_downloader(true);
  engine::CancelFlag cancel{false};

  constexpr int kRounds = 5;
  std::vector<double> curl_times, fetch_times;
  long peak_above_rest_kib = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto curl_out = dir.path() / "curl.bin";
    // With -f an HTTP error gives a nonzero exit, which run_timed turns into -1; --noproxy "*"
    // keeps proxy settings from diverting the loopback request.
    const double curl =
        run_timed({"curl", "-s", "-f", "--noproxy", "*", "-o", curl_out.string(), url});
    std::filesystem::remove(curl_out);
    if (curl < 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    curl_times.push_back(curl);

    const auto part = dir.path() / "fetch.part";
    // Must come right before the fetch: it drops VmHWM to the present RSS, so the later VmHWM
    // minus rest is growth since this point.
    const long rest = reset_peak_rss();
    const auto start = Clock::now();
    auto done = engine::fetch(downloader, url, part, kFileBytes, "blob", cancel, {});
    const double took = seconds_since(start);
    // Keeps the worst round rather than the median: one fetch that exceeds the goal has to show.
    peak_above_rest_kib = std::max(peak_above_rest_kib, status_kib("VmHWM") - rest);
    std::filesystem::remove(part);
    if (!done) {
      std::fprintf(stderr, "fetch failed: %s\n", done.error().message().c_str());
      return 1;
    }
    fetch_times.push_back(took);
    // The file is 1024 MiB, so 1024 over the seconds is MiB/s: 2 s gives 512.
    std::printf("round %d: curl -o %.3f s (%.0f MiB/s), engine::fetch %.3f s (%.0f MiB/s)\n",
                round + 1, curl, 1024 / curl, took, 1024 / took);
  }
  std::sort(curl_times.begin(), curl_times.end());
  std::sort(fetch_times.begin(), fetch_times.end());
  // Index 2 of five sorted times is the median; an even kRounds would give the upper of the two
  // middle ones.
  const double curl = curl_times[kRounds / 2];
  const double fetch = fetch_times[kRounds / 2];
  std::printf("median: curl -o %.0f MiB/s, engine::fetch %.0f MiB/s\n", 1024 / curl, 1024 / fetch);
  // Both moved the same bytes, so the speed ratio is the times inverted: curl at 1.0 s and fetch
  // at 1.25 s print 0.80x. The goals are only printed; missing one leaves the exit status 0.
  std::printf("speed ratio engine::fetch / curl -o: %.2fx (goal >= 0.9x)\n", curl / fetch);
  std::printf("peak RSS above rest during a fetch: %.1f MiB (goal < 32 MiB)\n",
              static_cast<double>(peak_above_rest_kib) / 1024.0);
  return 0;
}
