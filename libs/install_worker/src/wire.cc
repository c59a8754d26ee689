#include "install_worker/wire.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "url/url.h"

namespace install_worker {
namespace {

constexpr std::size_t kFrameHead = 9;
constexpr const char* kUnreadable = "the install worker's message does not read";

class WireWriter {
 public:
  void number(std::uint64_t n) {
    std::array<char, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>((n >> (8 * i)) & 0xffu);
    }
    out_.append(bytes.data(), bytes.size());
  }
  void flag(bool b) { number(b ? 1 : 0); }
  void text(std::string_view t) {
    number(t.size());
    out_.append(t);
  }
  template <std::size_t N>
  void bytes(const std::array<std::uint8_t, N>& b) {
    out_.append(reinterpret_cast<const char*>(b.data()), N);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads what WireWriter wrote. A read past the end, or a text longer than
// what is left, marks the reader failed and gives empty values from then
// on; the decoder asks once, at the end, whether all of it read.
class WireReader {
 public:
  explicit WireReader(std::string_view in) : in_(in) {}

  std::uint64_t number() {
    if (failed_ || in_.size() < 8) return fail_with(std::uint64_t{0});
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      n |= std::uint64_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    }
    in_.remove_prefix(8);
    return n;
  }
  bool flag() {
    const std::uint64_t n = number();
    if (n > 1) return fail_with(false);
    return n == 1;
  }
  std::string text() {
    const std::uint64_t size = number();
    if (failed_ || size > in_.size()) return fail_with(std::string());
    std::string t(in_.substr(0, size));
    in_.remove_prefix(size);
    return t;
  }
  template <std::size_t N>
  std::array<std::uint8_t, N> bytes() {
    std::array<std::uint8_t, N> b{};
    if (failed_ || in_.size() < N) return fail_with(b);
    std::memcpy(b.data(), in_.data(), N);
    in_.remove_prefix(N);
    return b;
  }
  // A count of things still to come, each at least `least` bytes long: a
  // count no payload of this size can hold is refused before anything is
  // reserved for it.
  std::uint64_t count(std::size_t least) {
    const std::uint64_t n = number();
    if (failed_ || n > in_.size() / least) return fail_with(std::uint64_t{0});
    return n;
  }

  bool all_read() const { return !failed_ && in_.empty(); }
  // What was read does not make sense: nothing more reads.
  void fail() { failed_ = true; }

 private:
  template <typename T>
  T fail_with(T value) {
    failed_ = true;
    return value;
  }

  std::string_view in_;
  bool failed_ = false;
};

base::Result<void, std::string> finished(const WireReader& in) {
  if (!in.all_read()) return base::fail(std::string(kUnreadable));
  return {};
}

// The numbers each enum on the wire names, from its first value to its
// last: any other number does not read.
constexpr std::pair<WorkerJob, WorkerJob> enum_range(WorkerJob) {
  // End is no job.
  using Number = std::underlying_type_t<WorkerJob>;
  return {kFirstWorkerJob, static_cast<WorkerJob>(static_cast<Number>(WorkerJob::End) - 1)};
}
constexpr std::pair<engine::ErrorKind, engine::ErrorKind> enum_range(engine::ErrorKind) {
  return {engine::ErrorKind::NoAnswer, engine::ErrorKind::Io};
}
constexpr std::pair<engine::ProgressPhase, engine::ProgressPhase> enum_range(
    engine::ProgressPhase) {
  return {engine::ProgressPhase::Checking, engine::ProgressPhase::Finished};
}
using ManifestKind = manifest::ManifestError::Kind;
constexpr std::pair<ManifestKind, ManifestKind> enum_range(ManifestKind) {
  return {ManifestKind::Signature, ManifestKind::Path};
}

template <typename E>
constexpr std::uint64_t enum_number(E value) {
  return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<E>>(value));
}

// A value to read into: the reading then sets every field of it. The
// errors have no empty value; any of their kinds serves.
template <typename T>
T blank() {
  return T{};
}
template <>
engine::EngineError blank<engine::EngineError>() {
  return engine::EngineError::cancelled();
}
template <>
manifest::ManifestError blank<manifest::ManifestError>() {
  return manifest::ManifestError::not_canonical();
}

// The fewest bytes one value of a type takes: a count of values that the
// bytes left could not hold is refused before anything is reserved for
// them. A number, a flag and a text's length take eight.
template <typename T>
constexpr std::size_t kLeastBytes = 8;
template <std::size_t N>
constexpr std::size_t kLeastBytes<std::array<std::uint8_t, N>> = N;
template <typename A, typename B>
constexpr std::size_t kLeastBytes<std::pair<A, B>> = kLeastBytes<A> + kLeastBytes<B>;
template <base::FieldRecord Record>
constexpr std::size_t kLeastBytes<Record> = std::apply(
    [](auto... field) { return (kLeastBytes<typename decltype(field)::MemberType> + ...); },
    Record::fields());

// One writer and one reader for each type a field may have; the records
// themselves are walked through their lists of fields, so that only a
// field of a new type has anything to add here (and fails to build until
// it has).
template <std::integral N>
void put(WireWriter& out, N n) {
  out.number(static_cast<std::uint64_t>(n));
}
template <typename E>
requires std::is_enum_v<E>
void put(WireWriter& out, E value) {
  out.number(enum_number(value));
}
void put(WireWriter& out, const std::string& t) {
  out.text(t);
}
void put(WireWriter& out, const std::filesystem::path& p) {
  out.text(p.native());
}
void put(WireWriter& out, const url::Url& address) {
  out.text(address.href());
}
template <std::size_t N>
void put(WireWriter& out, const std::array<std::uint8_t, N>& bytes) {
  out.bytes(bytes);
}
// One byte each, in a text.
void put(WireWriter& out, const std::vector<bool>& flags) {
  std::string bytes(flags.size(), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = flags[i] ? '\1' : '\0';
  out.text(bytes);
}
void put(WireWriter& out, const manifest::FileTable& files) {
  out.number(files.size());
  for (const manifest::FileView file : files) {
    out.text(file.path);
    out.number(file.size);
    out.flag(file.has_digest());
    if (file.has_digest()) {
      out.bytes(file.digest.bytes);
    } else {
      out.text(*file.odd_sha256);
    }
  }
}
template <typename A, typename B>
void put(WireWriter& out, const std::pair<A, B>& pair);
template <typename T>
void put(WireWriter& out, const std::vector<T>& values);
template <typename T>
void put(WireWriter& out, const std::optional<T>& value);
template <base::FieldRecord Record>
void put(WireWriter& out, const Record& record);
void put(WireWriter& out, const engine::KeptCheck& kept);

template <typename A, typename B>
void put(WireWriter& out, const std::pair<A, B>& pair) {
  put(out, pair.first);
  put(out, pair.second);
}
template <typename T>
void put(WireWriter& out, const std::vector<T>& values) {
  out.number(values.size());
  for (const T& value : values) put(out, value);
}
template <typename T>
void put(WireWriter& out, const std::optional<T>& value) {
  out.flag(value.has_value());
  if (value) put(out, *value);
}
template <typename Field, typename T>
void put_field(WireWriter& out, const Field&, const T& value) {
  if constexpr (Field::kWhenAbsent == base::Absent::KeepsPlace) {
    out.flag(value.has_value());
    put(out, value ? *value : blank<typename T::value_type>());
  } else {
    put(out, value);
  }
}
template <base::FieldRecord Record>
void put(WireWriter& out, const Record& record) {
  base::each_field([&](const auto& field, const auto& value) { put_field(out, field, value); },
                   record);
}
void put(WireWriter& out, const engine::KeptCheck& kept) {
  out.flag(kept.has_value());
  if (kept) put(out, *kept);
}

template <std::integral N>
void get(WireReader& in, N& n) {
  const std::uint64_t read = in.number();
  // A signed number crosses as its two's complement.
  if constexpr (std::is_signed_v<N>) {
    const auto value = static_cast<std::int64_t>(read);
    if (!std::in_range<N>(value)) in.fail();
    n = static_cast<N>(value);
  } else {
    if (!std::in_range<N>(read)) in.fail();
    n = static_cast<N>(read);
  }
}
template <typename E>
requires std::is_enum_v<E>
void get(WireReader& in, E& value) {
  const auto [first, last] = enum_range(E{});
  const std::uint64_t n = in.number();
  if (n < enum_number(first) || n > enum_number(last)) {
    in.fail();
    return;
  }
  value = static_cast<E>(n);
}
void get(WireReader& in, std::string& t) {
  t = in.text();
}
void get(WireReader& in, std::filesystem::path& p) {
  p = in.text();
}
void get(WireReader& in, url::Url& address) {
  auto parsed = url::parse(in.text());
  if (!parsed) {
    in.fail();
    return;
  }
  address = std::move(parsed).value();
}
template <std::size_t N>
void get(WireReader& in, std::array<std::uint8_t, N>& bytes) {
  bytes = in.bytes<N>();
}
void get(WireReader& in, std::vector<bool>& flags) {
  const std::string bytes = in.text();
  flags.reserve(bytes.size());
  for (const char c : bytes) flags.push_back(c != '\0');
}
void get(WireReader& in, manifest::FileTable& files) {
  // A path's length, a size and a digest's flag at the least.
  const std::uint64_t count = in.count(24);
  files.reserve(count, 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string path = in.text();
    const std::uint64_t size = in.number();
    if (in.flag()) {
      manifest::FileDigest digest;
      digest.bytes = in.bytes<32>();
      files.add(path, size, digest);
    } else {
      files.add(path, size, in.text());
    }
  }
}
template <typename A, typename B>
void get(WireReader& in, std::pair<A, B>& pair);
template <typename T>
void get(WireReader& in, std::vector<T>& values);
template <typename T>
void get(WireReader& in, std::optional<T>& value);
template <base::FieldRecord Record>
void get(WireReader& in, Record& record);
void get(WireReader& in, engine::KeptCheck& kept);

template <typename A, typename B>
void get(WireReader& in, std::pair<A, B>& pair) {
  get(in, pair.first);
  get(in, pair.second);
}
template <typename T>
void get(WireReader& in, std::vector<T>& values) {
  const std::uint64_t count = in.count(kLeastBytes<T>);
  values.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) get(in, values.emplace_back(blank<T>()));
}
template <typename T>
void get(WireReader& in, std::optional<T>& value) {
  if (!in.flag()) return;
  get(in, value.emplace(blank<T>()));
}
template <typename Field, typename T>
void get_field(WireReader& in, const Field&, T& value) {
  if constexpr (Field::kWhenAbsent == base::Absent::KeepsPlace) {
    const bool present = in.flag();
    auto read = blank<typename T::value_type>();
    get(in, read);
    if (present) value = std::move(read);
  } else {
    get(in, value);
  }
}
template <base::FieldRecord Record>
void get(WireReader& in, Record& record) {
  base::each_field([&](const auto& field, auto& value) { get_field(in, field, value); }, record);
}
void get(WireReader& in, engine::KeptCheck& kept) {
  if (!in.flag()) return;
  engine::CheckedManifest check;
  get(in, check);
  kept = std::move(check);
}

template <typename T>
std::string encode(const T& value) {
  WireWriter out;
  put(out, value);
  return out.take();
}

template <typename T>
base::Result<T, std::string> decode(std::string_view payload) {
  WireReader in(payload);
  T value = blank<T>();
  get(in, value);
  TRY_VOID(finished(in));
  return value;
}

}  // namespace

std::string worker_frame(WorkerFrame tag, std::string_view payload) {
  WireWriter head;
  head.number(payload.size());
  std::string frame(1, static_cast<char>(tag));
  frame += head.take();
  frame += payload;
  return frame;
}

void WorkerFrameReader::add(std::string_view bytes) {
  while (!bytes.empty() && !refused_) {
    if (head_.size() < kFrameHead) {
      const std::size_t taken = std::min(kFrameHead - head_.size(), bytes.size());
      head_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (head_.size() < kFrameHead) return;
      payload_size_ = WireReader(std::string_view(head_).substr(1)).number();
      if (payload_size_ > kLargestWorkerFrame) {
        refused_ = true;
        return;
      }
      payload_.reserve(payload_size_);
    }
    const std::size_t taken =
        std::min<std::uint64_t>(payload_size_ - payload_.size(), bytes.size());
    payload_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (payload_.size() == payload_size_) {
      // Moved out, buffer and all: the reader starts the next frame with
      // no room reserved.
      whole_.push_back(Frame{static_cast<WorkerFrame>(head_[0]), std::exchange(payload_, {})});
      head_.clear();
    }
  }
}

base::Result<std::optional<WorkerFrameReader::Frame>, std::string> WorkerFrameReader::next() {
  if (!whole_.empty()) {
    Frame frame = std::move(whole_.front());
    whole_.pop_front();
    return std::optional<Frame>(std::move(frame));
  }
  if (refused_) return base::fail(std::string(kUnreadable));
  return std::optional<Frame>();
}

std::string encode_request(const WorkerRequest& request) {
  return encode(request);
}

base::Result<WorkerRequest, std::string> decode_request(std::string_view payload) {
  return decode<WorkerRequest>(payload);
}

std::string encode_progress(const engine::Progress& progress) {
  return encode(progress);
}

base::Result<engine::Progress, std::string> decode_progress(std::string_view payload) {
  return decode<engine::Progress>(payload);
}

std::string encode_number(std::uint64_t number) {
  return encode(number);
}

base::Result<std::uint64_t, std::string> decode_number(std::string_view payload) {
  return decode<std::uint64_t>(payload);
}

std::string encode_pair(std::uint64_t first, std::uint64_t second) {
  return encode(std::pair{first, second});
}

base::Result<std::pair<std::uint64_t, std::uint64_t>, std::string> decode_pair(
    std::string_view payload) {
  return decode<std::pair<std::uint64_t, std::uint64_t>>(payload);
}

// Every field crosses whatever the kind, and is set again from the wire, so
// that the error the launcher reports is the one the engine made, field for
// field.
std::string encode_engine_error(const engine::EngineError& error) {
  return encode(error);
}

base::Result<engine::EngineError, std::string> decode_engine_error(std::string_view payload) {
  engine::EngineError error = TRY(decode<engine::EngineError>(payload));
  if (!error.holds_its_kind()) return base::fail(std::string(kUnreadable));
  return error;
}

}  // namespace install_worker
