// Cleaning hostile feed text: time per MiB at 1 MiB and at 4 MiB shows that
// the cleaning stays linear (a backtracking engine goes quadratic on these).
// The anchor is one RE2 pass that replaces every "<" over the same text: the
// least any cleaning of it must cost. Each figure is the min and median of
// several runs.

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "news/clean.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kRuns = 7;

std::string repeated(std::string_view piece, std::size_t size) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

struct Input {
  const char* name;
  std::string (*make)(std::size_t);
};

const Input kInputs[] = {
    {"nested markup", [](std::size_t n) { return repeated("<div><span><b><i>x", n); }},
    {"open blocks, never closed", [](std::size_t n) { return repeated("<script>a<style>b", n); }},
    {"closed blocks", [](std::size_t n) { return repeated("<script>a</script>b", n); }},
    {"unclosed comments", [](std::size_t n) { return repeated("<!--<!-- a", n); }},
    {"entity runs",
     [](std::size_t n) { return repeated("&amp;&#x26;&nbsp;&bogus;&#99999999;", n); }},
    {"bare ampersands", [](std::size_t n) { return repeated("&&&&&&&&&&&a", n); }},
    {"lone less-than signs", [](std::size_t n) { return repeated("< ", n); }},
    {"white space and invisibles",
     [](std::size_t n) { return repeated(" \u00A0\u200B\t\r\na", n); }},
};

struct Figures {
  double min_ms;
  double median_ms;
};

Figures measure(const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

void report(const char* what, std::size_t bytes, Figures f) {
  const double mib = static_cast<double>(bytes) / kMiB;
  std::printf("  %-8s %zu MiB: min %8.2f ms, median %8.2f ms (%7.2f ms per MiB)\n", what,
              bytes / kMiB, f.min_ms, f.median_ms, f.median_ms / mib);
}

}  // namespace

int main() {
  const re2::RE2 anchor_pattern("<");
  for (const Input& input : kInputs) {
    std::printf("%s\n", input.name);
    for (std::size_t size : {kMiB, 4 * kMiB}) {
      const std::string text = input.make(size);
      std::size_t sink = 0;
      report("clean", size, measure([&] { sink += news::clean_text(text, 280).size(); }));
      report("anchor", size, measure([&] {
               std::string copy = text;
               sink +=
                   static_cast<std::size_t>(re2::RE2::GlobalReplace(&copy, anchor_pattern, " "));
             }));
      if (sink == 0) std::printf("  (nothing kept)\n");
    }
  }
  return 0;
}
