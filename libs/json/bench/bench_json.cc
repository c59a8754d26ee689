// The record reader against nlohmann's tree parse on the same 10 MB
// document of records.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/value.h"

namespace bench {

// Times four jobs on one generated text: reading it into typed records, parsing it with each of
// the two tree parsers, and writing the records back out. The text is built on the first call to
// document() and shared from then on, and each benchmark fetches it before its timed loop. The
// json_record functions tie JSON keys to struct fields for the typed jobs. Throughput is counted
// against the same text size throughout, so the four figures compare directly.
struct FileEntry {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

inline const json::Record<FileEntry>& json_record(json::For<FileEntry>) {
  static const auto record = json::Record<FileEntry>("FileEntry")
                                 .field("path", &FileEntry::path)
                                 .field("size", &FileEntry::size)
                                 .field("sha256", &FileEntry::sha256);
  return record;
}

struct Build {
  std::uint32_t schema = 0;
  std::optional<std::string> channel;
  std::uint64_t build = 0;
  std::vector<std::string> args;
  std::vector<FileEntry> files;
};

// These names must stay the keys document() writes. Their order differs on purpose or not without
// harm: the text starts with "args", this list with "schema", so fields are matched by key.
inline const json::Record<Build>& json_record(json::For<Build>) {
  static const auto record = json::Record<Build>("Build")
                                 .field("schema", &Build::schema)
                                 .field("channel", &Build::channel)
                                 .field("build", &Build::build)
                                 .field("args", &Build::args)
                                 .field("files", &Build::files);
  return record;
}

const std::string& document() {
  static const std::string doc = [] {
    std::string d =
        "{\"args\":[\"-log\",\"-windowed\"],\"build\":123456,\"channel\":\"test\",\"files\":[";
    const char hex[] = "0123456789abcdef";
    // Size is tested before each entry, so the text passes 10485760 bytes by no more than one
    // entry and the closing tail.
    for (std::uint64_t i = 0; d.size() < 10 * 1024 * 1024; ++i) {
      if (i > 0) d += ',';
      d += "{\"path\":\"Content/Paks/pak";
      d += std::to_string(i);
      d += "-Windows.pak\",\"sha256\":\"";
      // Varied hex digits without a random source, so each run gets the same text: entry 0 starts
      // 07e5, entry 1 starts f6d4.
      for (int k = 0; k < 64; ++k) d += hex[(i * 31 + static_cast<std::uint64_t>(k) * 7) % 16];
      d += "\",\"size\":";
      d += std::to_string(i * 7919 + 1048576);
      d += '}';
    }
    d += "],\"schema\":1}";
    return d;
  }();
  return doc;
}

void RecordReader(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto b = json::read<Build>(doc);
    if (!b) state.SkipWithError(b.error().text().c_str());
    // Keeps the unused result from being optimised away. Its destruction falls inside the loop, so
    // freeing the records is timed too.
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(RecordReader)->Unit(benchmark::kMillisecond);

void TreeParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = json::parse(doc);
    if (!v) state.SkipWithError(v.error().text().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(TreeParse)->Unit(benchmark::kMillisecond);

void NlohmannParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // No callback, and exceptions off: bad input would give a discarded value instead of a throw.
    auto v = nlohmann::json::parse(doc, nullptr, false);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);

void RecordWriter(benchmark::State& state) {
  // Read once ahead of the loop, so only writing is timed.
  auto b = json::read<Build>(document()).value();
  for (auto _ : state) {
    std::string text = json::write(b);
    benchmark::DoNotOptimize(text);
  }
  // Counts the size of the text read, not of the text written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(RecordWriter)->Unit(benchmark::kMillisecond);

}  // namespace bench

BENCHMARK_MAIN();
