// Any bytes through every reader: nothing may crash, hang or read past the
// input, and whatever is accepted must write back to text that reads to the
// same thing.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/value.h"

namespace sample {

// Each input goes to the tree parser under two duplicate-key policies, then to typed readers for
// an object, an array of records and a loosely declared record. For trees, Doc and the Entry
// array, an accepted value is written, read again and written again, and the two texts must match.
// Refused input is a normal outcome. A broken rule ends in check(), whose abort the fuzzer reports
// as a crash.
struct Entry {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::int64_t> delta;
  bool operator==(const Entry&) const = default;
};

inline const json::Record<Entry>& json_record(json::For<Entry>) {
  static const auto record = json::Record<Entry>("Entry")
                                 .field("path", &Entry::path)
                                 .field("size", &Entry::size)
                                 .field("delta", &Entry::delta);
  return record;
}

// Mixes field kinds so one input can reach many codecs: optional, arrays, nested records, a
// boolean and two integer widths. The narrow one has its own limit: 255 fits small, 256 is
// refused.
struct Doc {
  std::uint32_t schema = 0;
  std::optional<std::string> channel;
  std::vector<std::string> args;
  std::vector<Entry> files;
  bool flag = false;
  std::uint8_t small = 0;
  bool operator==(const Doc&) const = default;
};

// An input may leave out flag and small and still be accepted, so short inputs get through to the
// write-back checks.
inline const json::Record<Doc>& json_record(json::For<Doc>) {
  static const auto record = json::Record<Doc>("Doc")
                                 .field("schema", &Doc::schema)
                                 .field("channel", &Doc::channel)
                                 .field("args", &Doc::args)
                                 .field("files", &Doc::files)
                                 .field("flag", &Doc::flag, json::Missing::UseDefault)
                                 .field("small", &Doc::small, json::Missing::UseDefault);
  return record;
}

struct Loose {
  std::optional<std::string> status;
  std::optional<json::Raw> channels;
  double number = 0;
};

// Skipping unknown keys makes the reader step over values no field receives, a path the other two
// records do not ask for.
inline const json::Record<Loose>& json_record(json::For<Loose>) {
  static const auto record = json::Record<Loose>("Loose", json::Unknown::Skip)
                                 .field("status", &Loose::status)
                                 .field("channels", &Loose::channels)
                                 .field("number", &Loose::number, json::Missing::UseDefault);
  return record;
}

}  // namespace sample

namespace {

// Aborts directly because assert would vanish in a build with NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

void tree(std::string_view text) {
  for (auto duplicates : {json::DuplicateKeys::Refuse, json::DuplicateKeys::KeepLast}) {
    auto first = json::parse(text, {duplicates});
    if (!first) {
      check(first.error().line >= 1);
      continue;
    }
    for (auto style : {json::Style::Compact, json::Style::Pretty}) {
      std::string written = json::write(*first, style);
      // Read back with default options whichever policy accepted the input, so the written text
      // must not depend on that policy.
      auto second = json::parse(written);
      check(second.has_value());
      check(json::write(*second, style) == written);
    }
  }
}

// Compares texts rather than values, so T needs only a codec, not an equality operator.
template <typename T>
void record(std::string_view text) {
  auto first = json::read<T>(text);
  if (!first) return;
  std::string written = json::write(*first);
  auto second = json::read<T>(written);
  check(second.has_value());
  check(json::write(*second) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A view of exactly size bytes, with no copy and no terminating zero, so a reader must stop by
  // length alone.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tree(text);
  record<sample::Doc>(text);
  record<std::vector<sample::Entry>>(text);
  auto loose = json::read<sample::Loose>(text);
  // A raw value is a piece of the input, byte for byte.
  if (loose && loose->channels) check(text.find(loose->channels->text) != std::string_view::npos);
  return 0;
}
