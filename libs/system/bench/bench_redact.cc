// Redaction over text made to make a backtracking engine give up: long
// runs that almost match each rule. Run over 1 MiB and over 4 MiB, the
// time per MiB stays the same when the work is linear in the text. The
// anchor is one RE2 global replacement of the token rule over the 4 MiB:
// the redaction makes eight passes with submatches and boundary checks.
// Each reports the time per MiB.

#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <string>

#include "platform/environment.h"
#include "platform/testsupport/map_environment.h"
#include "system/redact.h"

namespace {

constexpr std::size_t kTextBytes = 4 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

std::string run_of(std::string_view piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

std::string adversarial_text(std::size_t bytes) {
  {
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
}

void per_mib(benchmark::State& state, std::size_t bytes) {
  state.counters["s_per_MiB"] = benchmark::Counter(
      static_cast<double>(bytes) / kMiB,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Redact(benchmark::State& state) {
  const platform::MapEnvironment env({{"USERNAME", "player"}, {"COMPUTERNAME", "desk-7"}});
  const std::string text = adversarial_text(static_cast<std::size_t>(state.range(0)) * 1024 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(qn::system::redact(text, env));
  per_mib(state, text.size());
}

void AnchorOneRe2Pass(benchmark::State& state) {
  const RE2 token("eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+");
  const std::string original = adversarial_text(kTextBytes);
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

}  // namespace

BENCHMARK_MAIN();
