#include "install_worker/wire.h"

#include <array>
#include <cstdint>
#include <cstring>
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

void write_key(WireWriter& out, const manifest::TrustedKey& key) {
  out.text(key.id);
  out.text(key.public_key.untrusted_comment);
  out.bytes(key.public_key.algorithm);
  out.bytes(key.public_key.key_id);
  out.bytes(key.public_key.key);
}

manifest::TrustedKey read_key(WireReader& in) {
  manifest::TrustedKey key;
  key.id = in.text();
  key.public_key.untrusted_comment = in.text();
  key.public_key.algorithm = in.bytes<2>();
  key.public_key.key_id = in.bytes<8>();
  key.public_key.key = in.bytes<32>();
  return key;
}

void write_lends(WireWriter& out, const engine::CurrentLends& lends) {
  out.flag(lends.build.has_value());
  out.number(lends.build.value_or(0));
  std::string same(lends.same_path.size(), '\0');
  for (std::size_t i = 0; i < same.size(); ++i) same[i] = lends.same_path[i] ? '\1' : '\0';
  out.text(same);
  out.number(lends.elsewhere.size());
  for (const auto& [file, path] : lends.elsewhere) {
    out.number(file);
    out.text(path);
  }
}

engine::CurrentLends read_lends(WireReader& in) {
  engine::CurrentLends lends;
  const bool seen = in.flag();
  const std::uint64_t build = in.number();
  if (seen) lends.build = build;
  const std::string same = in.text();
  lends.same_path.reserve(same.size());
  for (const char c : same) lends.same_path.push_back(c != '\0');
  const std::uint64_t elsewhere = in.count(16);
  lends.elsewhere.reserve(elsewhere);
  for (std::uint64_t i = 0; i < elsewhere; ++i) {
    const auto file = static_cast<std::uint32_t>(in.number());
    lends.elsewhere.emplace_back(file, in.text());
  }
  return lends;
}

void write_manifest_error(WireWriter& out, const manifest::ManifestError& error) {
  out.number(static_cast<std::uint64_t>(error.kind()));
  out.text(error.text());
  out.number(error.schema());
  out.text(error.min_launcher());
  out.text(error.path());
  out.text(error.why());
}

std::optional<manifest::ManifestError> read_manifest_error(WireReader& in) {
  using Kind = manifest::ManifestError::Kind;
  const std::uint64_t kind = in.number();
  std::string text = in.text();
  const auto schema = static_cast<std::uint32_t>(in.number());
  std::string min_launcher = in.text();
  std::string path = in.text();
  std::string why = in.text();
  switch (static_cast<Kind>(kind)) {
    case Kind::Signature:
      return manifest::ManifestError::signature(std::move(text));
    case Kind::UntrustedKey:
      return manifest::ManifestError::untrusted_key();
    case Kind::Parse:
      return manifest::ManifestError::parse(std::move(text));
    case Kind::NotCanonical:
      return manifest::ManifestError::not_canonical();
    case Kind::TooNew:
      return manifest::ManifestError::too_new(schema, std::move(min_launcher));
    case Kind::Invalid:
      return manifest::ManifestError::invalid(std::move(text));
    case Kind::Path:
      return manifest::ManifestError::path_error(std::move(path), std::move(why));
  }
  return std::nullopt;
}

void write_os_error(WireWriter& out, const platform::OsError& error) {
  out.number(static_cast<std::uint64_t>(static_cast<std::int64_t>(error.code)));
  out.text(error.context);
  out.text(error.own_message);
  out.text(error.own_kind);
}

platform::OsError read_os_error(WireReader& in) {
  platform::OsError error;
  error.code = static_cast<int>(static_cast<std::int64_t>(in.number()));
  error.context = in.text();
  error.own_message = in.text();
  error.own_kind = in.text();
  return error;
}

// A record that lists its fields.
template <typename T>
concept FieldRecord = requires(T& record) {
  T::each_field([](std::string_view, auto&) {}, record);
};

// One writer and one reader for each type a request's field may have; the
// records themselves are walked through their lists of fields.
void put(WireWriter& out, std::uint64_t n) {
  out.number(n);
}
void put(WireWriter& out, WorkerJob job) {
  out.number(static_cast<std::uint64_t>(job));
}
void put(WireWriter& out, const std::string& t) {
  out.text(t);
}
void put(WireWriter& out, const std::filesystem::path& p) {
  out.text(p.native());
}
void put(WireWriter& out, const manifest::Instant& at) {
  out.number(static_cast<std::uint64_t>(at.seconds));
  out.number(at.nanos);
}
void put(WireWriter& out, const std::vector<manifest::TrustedKey>& keys) {
  out.number(keys.size());
  for (const manifest::TrustedKey& key : keys) write_key(out, key);
}
void put(WireWriter& out, const engine::CurrentLends& lends) {
  write_lends(out, lends);
}
void put(WireWriter& out, const url::Url& address) {
  out.text(address.href());
}
void put(WireWriter& out, const std::vector<std::string>& texts) {
  out.number(texts.size());
  for (const std::string& t : texts) out.text(t);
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
template <FieldRecord Record>
void put(WireWriter& out, const Record& record);
template <typename T>
void put(WireWriter& out, const std::optional<T>& value) {
  out.flag(value.has_value());
  if (value) put(out, *value);
}
template <FieldRecord Record>
void put(WireWriter& out, const Record& record) {
  Record::each_field([&](std::string_view, const auto& field) { put(out, field); }, record);
}
void put(WireWriter& out, const manifest::Manifest& m) {
  each_manifest_field([&](std::string_view, const auto& field) { put(out, field); }, m);
}
void put(WireWriter& out, const engine::KeptCheck& kept) {
  out.flag(kept.has_value());
  if (!kept) return;
  each_check_field([&](std::string_view, const auto& field) { put(out, field); }, *kept);
}

void get(WireReader& in, std::uint64_t& n) {
  n = in.number();
}
void get(WireReader& in, std::uint32_t& n) {
  const std::uint64_t read = in.number();
  if (read > UINT32_MAX) in.fail();
  n = static_cast<std::uint32_t>(read);
}
void get(WireReader& in, WorkerJob& job) {
  const std::uint64_t n = in.number();
  // The list's own range: a job named in the enum reads, any other number
  // does not.
  if (n < static_cast<std::uint64_t>(kFirstWorkerJob) ||
      n >= static_cast<std::uint64_t>(WorkerJob::End)) {
    in.fail();
    return;
  }
  job = static_cast<WorkerJob>(n);
}
void get(WireReader& in, std::string& t) {
  t = in.text();
}
void get(WireReader& in, std::filesystem::path& p) {
  p = in.text();
}
void get(WireReader& in, manifest::Instant& at) {
  at.seconds = static_cast<std::int64_t>(in.number());
  at.nanos = static_cast<std::uint32_t>(in.number());
}
void get(WireReader& in, std::vector<manifest::TrustedKey>& keys) {
  const std::uint64_t count = in.count(1);
  keys.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) keys.push_back(read_key(in));
}
void get(WireReader& in, engine::CurrentLends& lends) {
  lends = read_lends(in);
}
void get(WireReader& in, url::Url& address) {
  auto parsed = url::parse(in.text());
  if (!parsed) {
    in.fail();
    return;
  }
  address = std::move(parsed).value();
}
void get(WireReader& in, std::vector<std::string>& texts) {
  const std::uint64_t count = in.count(8);
  texts.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) texts.push_back(in.text());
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
template <FieldRecord Record>
void get(WireReader& in, Record& record);
template <typename T>
void get(WireReader& in, std::optional<T>& value) {
  if (!in.flag()) return;
  get(in, value.emplace());
}
template <FieldRecord Record>
void get(WireReader& in, Record& record) {
  Record::each_field([&](std::string_view, auto& field) { get(in, field); }, record);
}
void get(WireReader& in, manifest::Manifest& m) {
  each_manifest_field([&](std::string_view, auto& field) { get(in, field); }, m);
}
void get(WireReader& in, engine::KeptCheck& kept) {
  if (!in.flag()) return;
  engine::CheckedManifest check;
  each_check_field([&](std::string_view, auto& field) { get(in, field); }, check);
  kept = std::move(check);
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

base::Result<std::optional<WorkerFrameReader::Frame>, std::string> WorkerFrameReader::next() {
  if (pending_.size() < kFrameHead) return std::optional<Frame>();
  WireReader head(std::string_view(pending_).substr(1, kFrameHead - 1));
  const std::uint64_t size = head.number();
  if (size > kLargestWorkerFrame) {
    pending_.clear();
    return base::fail(std::string(kUnreadable));
  }
  if (pending_.size() - kFrameHead < size) return std::optional<Frame>();
  Frame frame{static_cast<WorkerFrame>(pending_[0]), pending_.substr(kFrameHead, size)};
  pending_.erase(0, kFrameHead + size);
  return std::optional<Frame>(std::move(frame));
}

std::string encode_request(const WorkerRequest& request) {
  WireWriter out;
  put(out, request);
  return out.take();
}

base::Result<WorkerRequest, std::string> decode_request(std::string_view payload) {
  WireReader in(payload);
  WorkerRequest request;
  get(in, request);
  TRY_VOID(finished(in));
  return request;
}

std::string encode_progress(const engine::Progress& progress) {
  WireWriter out;
  out.number(progress.done);
  out.number(progress.total);
  out.number(progress.rate);
  out.number(static_cast<std::uint64_t>(progress.phase));
  return out.take();
}

base::Result<engine::Progress, std::string> decode_progress(std::string_view payload) {
  WireReader in(payload);
  engine::Progress progress;
  progress.done = in.number();
  progress.total = in.number();
  progress.rate = in.number();
  const std::uint64_t phase = in.number();
  if (phase > static_cast<std::uint64_t>(engine::ProgressPhase::Finished)) {
    return base::fail(std::string(kUnreadable));
  }
  progress.phase = static_cast<engine::ProgressPhase>(phase);
  TRY_VOID(finished(in));
  return progress;
}

std::string encode_number(std::uint64_t number) {
  WireWriter out;
  out.number(number);
  return out.take();
}

base::Result<std::uint64_t, std::string> decode_number(std::string_view payload) {
  WireReader in(payload);
  const std::uint64_t number = in.number();
  TRY_VOID(finished(in));
  return number;
}

std::string encode_pair(std::uint64_t first, std::uint64_t second) {
  WireWriter out;
  out.number(first);
  out.number(second);
  return out.take();
}

base::Result<std::pair<std::uint64_t, std::uint64_t>, std::string> decode_pair(
    std::string_view payload) {
  WireReader in(payload);
  const std::uint64_t first = in.number();
  const std::uint64_t second = in.number();
  TRY_VOID(finished(in));
  return std::pair{first, second};
}

// Every field is sent whatever the kind; the kind's own constructor takes
// back the ones it has, so the error the launcher reports is the one the
// engine made.
std::string encode_engine_error(const engine::EngineError& error) {
  using engine::ErrorKind;
  WireWriter out;
  out.number(error.tag());
  out.text(error.text());
  // The second text: WrongChannel's expected channel, Stale's floor.
  out.text(error.kind() == ErrorKind::Stale ? error.floor() : error.expected());
  out.flag(error.found().has_value());
  out.text(error.found().value_or(""));
  out.number(error.status_code());
  out.number(error.needed());
  out.number(error.free_bytes());
  out.number(error.files().size());
  for (const std::string& file : error.files()) out.text(file);
  const bool refused = error.kind() == ErrorKind::ManifestRefused;
  out.flag(refused);
  if (refused) write_manifest_error(out, error.manifest_error());
  write_os_error(out, error.source());
  return out.take();
}

base::Result<engine::EngineError, std::string> decode_engine_error(std::string_view payload) {
  using engine::EngineError;
  using engine::ErrorKind;
  WireReader in(payload);
  const std::uint64_t tag = in.number();
  std::string text = in.text();
  std::string second = in.text();
  const bool has_found = in.flag();
  std::string found_text = in.text();
  const std::uint64_t status = in.number();
  const std::uint64_t needed = in.number();
  const std::uint64_t free = in.number();
  const std::uint64_t file_count = in.count(8);
  std::vector<std::string> files;
  files.reserve(file_count);
  for (std::uint64_t i = 0; i < file_count; ++i) files.push_back(in.text());
  std::optional<manifest::ManifestError> manifest_error;
  if (in.flag()) manifest_error = read_manifest_error(in);
  platform::OsError source = read_os_error(in);
  TRY_VOID(finished(in));
  std::optional<std::string> found;
  if (has_found) found = std::move(found_text);

  switch (static_cast<ErrorKind>(tag)) {
    case ErrorKind::NoAnswer:
      return EngineError::no_answer(std::move(text));
    case ErrorKind::NotFound:
      return EngineError::not_found(std::move(text));
    case ErrorKind::Status:
      if (status > 0xffffu) break;
      return EngineError::status(static_cast<std::uint16_t>(status), std::move(text));
    case ErrorKind::ManifestRefused:
      if (!manifest_error) break;
      return EngineError::manifest_refused(std::move(*manifest_error));
    case ErrorKind::ForeignAddress:
      return EngineError::foreign_address(std::move(text));
    case ErrorKind::WrongChannel:
      return EngineError::wrong_channel(std::move(found), std::move(second));
    case ErrorKind::Stale:
      return EngineError::stale(std::move(text), std::move(second));
    case ErrorKind::Expired:
      return EngineError::expired(std::move(text));
    case ErrorKind::LauncherTooOld:
      return EngineError::launcher_too_old(std::move(text));
    case ErrorKind::HashMismatch:
      return EngineError::hash_mismatch(std::move(text));
    case ErrorKind::SizeMismatch:
      return EngineError::size_mismatch(text);
    case ErrorKind::ShorterOnServer:
      return EngineError::shorter_on_server(text);
    case ErrorKind::DiskSpace:
      return EngineError::disk_space(needed, free);
    case ErrorKind::UnnamedFiles:
      return EngineError::unnamed_files(std::move(files));
    case ErrorKind::ArgNotAllowed:
      return EngineError::arg_not_allowed(std::move(text));
    case ErrorKind::NotLocalDisk:
      return EngineError::not_local_disk(std::move(text));
    case ErrorKind::Busy:
      return EngineError::busy();
    case ErrorKind::Cancelled:
      return EngineError::cancelled();
    case ErrorKind::NotInstalled:
      return EngineError::not_installed();
    case ErrorKind::NoPrevious:
      return EngineError::no_previous();
    case ErrorKind::Io:
      return EngineError::io(std::move(text), std::move(source));
  }
  return base::fail(std::string(kUnreadable));
}

}  // namespace install_worker
