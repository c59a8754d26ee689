#include "wording/wording.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "embedded.h"
#include "json/writer.h"
#include "site/site.h"
#include "wording/table.h"
#include "wording/table_reader.h"

namespace wording {
namespace {

// Built once, by whichever thread asks first; the other first callers wait
// on the static's guard. A broken embedded file is a defect of the build, so
// it ends the process loudly rather than limping on with blank texts.
WordingTable load() {
  auto parsed = read_table(detail::embedded_en_json());
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    std::abort();
  }
  return with_site_named(std::move(parsed).value());
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(placeholder, from);
    if (at == std::string::npos) return;
    text.replace(at, placeholder.size(), value);
    // Resume after the inserted value: it is never searched again for this
    // placeholder, so a value holding "{n}" cannot loop.
    from = at + value.size();
  }
}

std::string decimal(std::uint64_t number) {
  return std::to_string(number);
}

// to_chars rounds the exact binary value to nearest, ties to even, and never
// consults the locale, so the decimal mark stays a full stop even after the
// process has set a locale whose mark is a comma.
std::string fixed(double value, int decimals) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

}  // namespace

WordingTable with_site_named(WordingTable words) {
  for (auto& [key, words_of_key] : words) {
    words_of_key = fill_placeholders(std::move(words_of_key), {{"site", site::host()}});
  }
  return words;
}

const WordingTable& table() {
  static const WordingTable loaded = load();
  return loaded;
}

std::string table_json() {
  json::Writer out;
  out.begin_object();
  for (const auto& [key, words] : table()) {
    out.key(key);
    out.string(words);
  }
  out.end_object();
  return out.take();
}

std::string text(std::string_view key) {
  const WordingTable& words = table();
  const auto found = words.find(key);
  if (found == words.end()) return std::string(key);
  return found->second;
}

std::string text_with(std::string_view key, const std::vector<Fill>& fills) {
  return fill_placeholders(text(key), fills);
}

std::string fill_placeholders(std::string result, const std::vector<Fill>& fills) {
  for (const auto& [name, value] : fills) {
    std::string placeholder;
    placeholder.reserve(name.size() + 2);
    placeholder.append("{").append(name).append("}");
    replace_all(result, placeholder, value);
  }
  return result;
}

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  if (bytes < kKiB) return text_with("unit_b", {{"n", decimal(bytes)}});

  std::string_view unit = "unit_kb";
  double scale = 0x1p-10;
  if (bytes >= kGiB) {
    unit = "unit_gb";
    scale = 0x1p-30;
  } else if (bytes >= kMiB) {
    unit = "unit_mb";
    scale = 0x1p-20;
  }
  const double value = static_cast<double>(bytes) * scale;
  // The number of decimals is chosen before rounding: 9.999 KB reads
  // "10.0 KB", not "10 KB".
  const std::string number = fixed(value, value < 10.0 ? 1 : 0);
  return text_with(unit, {{"n", number}});
}

std::string format_eta(std::uint64_t seconds) {
  if (seconds < 60) return text_with("eta_seconds", {{"n", decimal(seconds == 0 ? 1 : seconds)}});
  if (seconds < 3600) return text_with("eta_minutes", {{"n", decimal((seconds + 59) / 60)}});
  return text_with("eta_hours",
                   {{"h", decimal(seconds / 3600)}, {"m", decimal(seconds % 3600 / 60)}});
}

}  // namespace wording
