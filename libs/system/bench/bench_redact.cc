// Redaction over two kinds of text: a log as the game and the launcher write
// it, with a secret, a path or an address on about one line in three, and
// text made to make a backtracking engine give up (long runs that almost
// match each rule).
//
// First the time per MiB over 1 MiB and 4 MiB of the hostile text, which
// stays the same when the work is linear, beside one RE2 global replacement
// of the token rule as a floor.
//
// Then paired runs, redaction and sed in turn (A B A B), over 1, 4, 16 and
// 64 MiB of each text: `sed -E` with the same rules in the same order
// (GNU sed's "I" flag for "(?i)", [[:space:]] for "\s", the home folder and
// the two names last), in the C.UTF-8 locale as the rules mean Unicode and
// in the C locale, which reads bytes and is the faster. Each redaction
// runs in a child process made for it, so its peak RSS above the child's
// rest (the text already in memory, the rules compiled on a small text) is
// its own (the heap trimmed first). Printed: min and median of the times, the median of the
// per-round ratios, the peak above rest against the text's size, and the
// load average.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <re2/re2.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/testsupport/map_environment.h"
#include "system/redact.h"
#include "testsupport/temp_folder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMiBBytes = std::size_t{1024} * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kRounds = 5;

const platform::MapEnvironment& bench_environment() {
  static const platform::MapEnvironment env(
      {{"USERNAME", "player"}, {"COMPUTERNAME", "desk-7"}, {"HOME", "/srv/player-7341"}});
  return env;
}

// The same rules for GNU sed. Group 2 of the key rule is its keyword, so the
// separator is \3.
constexpr const char* kSedRules =
    R"(s/([a-z0-9_.-]*(session|token|launchcode|launch_code|device_code|password|passwd|secret|authorization|cookie)[a-z0-9_]*)("?[[:space:]]*[=:][[:space:]]*"?)(bearer[[:space:]]+)?[^[:space:]"&,;]+/\1\3[removed]/gI
s/\bbearer[[:space:]]+[A-Za-z0-9._~+/=-]+/Bearer [removed]/gI
s/eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+/[token removed]/g
s/[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/[address removed]/g
s/\b([a-z]:[\/]users[\/])[^\/\r]+([\/])/\1[user]\2/gI
s/\b([a-z]:[\/]users[\/])[^\/[:space:][][^\/[:space:]]*/\1[user]/gI
s#/srv/player-7341\b#/srv/[user]#g
s/player/[user]/gI
s/desk-7/[computer]/gI
)";

std::string run_of(std::string_view piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

std::string adversarial_text(std::size_t bytes) {
  const std::string lines[] = {
      run_of("session", 16384) + "\n",
      run_of("a.", 16384) + "token" + run_of(" ", 8192) + "\n",
      "Authorization: bearer" + run_of(" ", 16384) + "\n",
      run_of("xbearer ", 16384) + "\n",
      run_of("eyJ", 8192) + "." + run_of("a", 8192) + "\n",
      run_of("a.", 8192) + "@" + run_of("b.", 8192) + "\n",
      "C:\\Users\\" + run_of("name ", 16384) + "\n",
      run_of("C:\\Users\\", 16384) + "\n",
      run_of("\xC3\xA9"
             "bearer x",
             16384) +
          "\n",
  };
  std::string t;
  for (std::size_t i = 0; t.size() < bytes; ++i) t += lines[i % std::size(lines)];
  t.resize(bytes);
  return t;
}

std::string log_text(std::size_t bytes) {
  static const char* const kPlain[] = {
      "2026-12-16T10:00:00Z launcher 0.1.1 started",
      "2026-12-16T10:00:01Z check pre-alpha: build 42 is current",
      "[2026.12.16-10.00.05:456][  1]LogNet: Warning: connection to 10.0.0.7:7777 lost, retrying",
      "2026-12-16T10:00:08Z news: the site answered 503",
      "[2026.12.16-10.00.09:000][  3]LogRender: frame time 16.6 ms, gpu 11.2 ms, draw calls 1834",
      "[2026.12.16-10.00.10:111][  4]LogAudio: Display: Audio device changed to Speakers",
  };
  static const char* const kSecret[] = {
      "2026-12-16T10:00:02Z GET /api/me Authorization: Bearer eyJhbGciOi.eyJzdWIiOi.c2lnbmF0",
      "2026-12-16T10:00:03Z play pre-alpha: started with -LaunchCode=ABCD-1234 -Channel=pre-alpha",
      "[2026.12.16-10.00.04:123][  0]LogInit: Loading C:\\Users\\player\\AppData\\Local\\Quennith",
      "2026-12-16T10:00:06Z account: signed in as player.one@mail.example.com on DESK-7",
      "[2026.12.16-10.00.07:789][  2]LogStreaming: loaded /srv/player-7341/.config/q/settings.ini",
      R"({"event":"login","session":"f00dfeed","user":"player","ok":true})",
  };
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::string t;
  t.reserve(bytes + 256);
  while (t.size() < bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    t += state % 3 == 0 ? kSecret[(state >> 8) % std::size(kSecret)]
                        : kPlain[(state >> 8) % std::size(kPlain)];
    t += '\n';
  }
  t.resize(bytes);
  return t;
}

void per_mib(benchmark::State& state, std::size_t bytes) {
  state.counters["s_per_MiB"] = benchmark::Counter(
      static_cast<double>(bytes) / kMiB,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Redact(benchmark::State& state) {
  const std::string text = adversarial_text(static_cast<std::size_t>(state.range(0)) * kMiBBytes);
  for (auto _ : state) benchmark::DoNotOptimize(qn::system::redact(text, bench_environment()));
  per_mib(state, text.size());
}

void AnchorOneRe2Pass(benchmark::State& state) {
  const RE2 token("eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+");
  const std::string original = adversarial_text(4 * kMiBBytes);
  for (auto _ : state) {
    std::string text = original;
    RE2::GlobalReplace(&text, token, "[token removed]");
    benchmark::DoNotOptimize(text);
  }
  per_mib(state, original.size());
}

double min_of(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

BENCHMARK(Redact)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly(true);
BENCHMARK(AnchorOneRe2Pass)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly(true);

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

struct Run {
  double seconds = -1;
  double peak_mib = 0;  // above rest for the redaction; sed's whole peak
};

// One redaction in a child process: its time and its peak RSS above the
// child's rest, sent back through a pipe.
Run redact_in_child(const std::string& text) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::close(fds[0]);
    benchmark::DoNotOptimize(qn::system::redact("token=warm up\n", bench_environment()));
    // Heap the parent freed but kept would otherwise serve the redaction
    // without showing in its peak.
    malloc_trim(0);
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";
    }
    const long rest = status_kib("VmRSS");
    const auto start = Clock::now();
    std::string out = qn::system::redact(text, bench_environment());
    Run run{seconds_since(start), static_cast<double>(status_kib("VmHWM") - rest) / 1024.0};
    benchmark::DoNotOptimize(out);
    (void)!::write(fds[1], &run, sizeof run);
    ::_exit(0);
  }
  ::close(fds[1]);
  Run run;
  if (::read(fds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) run = {};
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return run;
}

Run run_sed(const std::string& rules, const std::string& input, const char* locale) {
  std::string lc = std::string("LC_ALL=") + locale;
  std::vector<std::string> args = {"sed", "-E", "-f", rules, input};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("LC_ALL=", 0) != 0) envp.push_back(*e);
  }
  envp.push_back(lc.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sed", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double took = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {took, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

std::string load_average() {
  double loads[3] = {};
  if (::getloadavg(loads, 3) != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", loads[0]);
  return text;
}

void paired_runs() {
  const testsupport::TempFolder folder("qn-bench-redact");
  const std::string rules = (folder / "rules.sed").string();
  std::ofstream(rules) << kSedRules;
  std::printf("\nredaction against sed -E with the same rules, %d paired rounds\n", kRounds);
  std::printf("%-7s %3s | %-17s | %-7s %-17s | %-6s | %-9s | %-15s | %-7s | %-9s | %s\n", "text",
              "MiB", "ours s min/med", "anchor", "s min/med", "ratio", "s/MiB med",
              "peak MiB min/med", "x input", "other sed", "load");
  for (const char* kind : {"log", "hostile"}) {
    const bool hostile = std::string_view(kind) == "hostile";
    // On the hostile text sed in a UTF-8 locale backtracks for about 20 s a
    // MiB, so there it is run once over 1 MiB and the byte-reading sed is the
    // anchor.
    const char* anchor_locale = hostile ? "C" : "C.UTF-8";
    const char* other_locale = hostile ? "C.UTF-8" : "C";
    for (std::size_t mib : {1, 4, 16, 64}) {
      const std::string text =
          hostile ? adversarial_text(mib * kMiBBytes) : log_text(mib * kMiBBytes);
      const std::string input = (folder / "input.txt").string();
      std::ofstream(input, std::ios::binary) << text;
      const std::string load_before = load_average();
      std::vector<double> ours, anchor, other, ratios, peaks;
      for (int round = 0; round < kRounds; ++round) {
        const Run a = redact_in_child(text);
        const Run b = run_sed(rules, input, anchor_locale);
        const bool run_other = !hostile || (mib == 1 && round == 0);
        const Run c = run_other ? run_sed(rules, input, other_locale) : Run{0, 0};
        if (a.seconds < 0 || b.seconds < 0 || c.seconds < 0) {
          std::printf("a run failed\n");
          return;
        }
        ours.push_back(a.seconds);
        anchor.push_back(b.seconds);
        if (run_other) other.push_back(c.seconds);
        ratios.push_back(a.seconds / b.seconds);
        peaks.push_back(a.peak_mib);
      }
      const std::string other_text =
          other.empty()
              ? std::string("-")
              : std::string(other_locale) + " " + std::to_string(median_of(other)).substr(0, 6);
      std::printf(
          "%-7s %3zu | %7.3f / %7.3f | %-7s %7.3f / %7.3f | %5.2fx | %9.4f | %6.1f / %6.1f | "
          "%6.2fx | %-9s | %s-%s\n",
          kind, mib, min_of(ours), median_of(ours), anchor_locale, min_of(anchor),
          median_of(anchor), median_of(ratios), median_of(ours) / static_cast<double>(mib),
          min_of(peaks), median_of(peaks), median_of(peaks) / static_cast<double>(mib),
          other_text.c_str(), load_before.c_str(), load_average().c_str());
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  paired_runs();
  return 0;
}
