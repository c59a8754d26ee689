// Redaction over 4 MiB of text made to make a backtracking engine give up:
// long runs that almost match each rule. The anchor is one RE2 global
// replacement of the token rule over the same text: the redaction runs
// eight such passes and the boundary checks, so it should stay within a
// small factor of it. Both report the time per MiB.

#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <string>

#include "platform/environment.h"
#include "system/redact.h"

namespace {

constexpr std::size_t kTextBytes = 4 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

std::string run_of(std::string_view piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

const std::string& adversarial_text() {
  static const std::string text = [] {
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
    for (std::size_t i = 0; t.size() < kTextBytes; ++i) t += lines[i % std::size(lines)];
    t.resize(kTextBytes);
    return t;
  }();
  return text;
}

void per_mib(benchmark::State& state, std::size_t bytes) {
  state.counters["s_per_MiB"] = benchmark::Counter(
      static_cast<double>(bytes) / kMiB,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Redact(benchmark::State& state) {
  const platform::MapEnvironment env({{"USERNAME", "player"}, {"COMPUTERNAME", "desk-7"}});
  const std::string& text = adversarial_text();
  for (auto _ : state) benchmark::DoNotOptimize(qn::system::redact(text, env));
  per_mib(state, text.size());
}

void AnchorOneRe2Pass(benchmark::State& state) {
  const RE2 token("eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+");
  for (auto _ : state) {
    std::string text = adversarial_text();
    RE2::GlobalReplace(&text, token, "[token removed]");
    benchmark::DoNotOptimize(text);
  }
  per_mib(state, adversarial_text().size());
}

double min_of(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

BENCHMARK(Redact)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly(true);
BENCHMARK(AnchorOneRe2Pass)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
