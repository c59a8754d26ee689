#include "install_worker/wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/fields.h"
#include "manifest/keys.h"
#include "manifest/records.h"
#include "url/url.h"

namespace install_worker {
namespace {

using engine::EngineError;

// One error of every kind, each with fields that differ from the defaults.
std::vector<EngineError> one_of_each_kind() {
  platform::OsError denied = platform::OsError::from_code(13);
  platform::OsError short_write = platform::OsError::write_zero();
  return {
      EngineError::no_answer("connection refused"),
      EngineError::not_found("http://127.0.0.1:1/client/a"),
      EngineError::status(503, "http://127.0.0.1:1/client/b"),
      EngineError::manifest_refused(manifest::ManifestError::signature("bad sig")),
      EngineError::manifest_refused(manifest::ManifestError::untrusted_key()),
      EngineError::manifest_refused(manifest::ManifestError::parse("x at line 1 column 2")),
      EngineError::manifest_refused(manifest::ManifestError::not_canonical()),
      EngineError::manifest_refused(manifest::ManifestError::too_new(3, "9.0.0")),
      EngineError::manifest_refused(manifest::ManifestError::invalid("bad commit")),
      EngineError::manifest_refused(manifest::ManifestError::path_error("con/a", "reserved")),
      EngineError::foreign_address("https://elsewhere.example"),
      EngineError::wrong_channel(std::string("test"), "pre-alpha"),
      EngineError::wrong_channel(std::nullopt, "dev"),
      EngineError::stale("2026-01-01T00:00:00Z", "2026-02-01T00:00:00Z"),
      EngineError::expired("2026-03-01T00:00:00Z"),
      EngineError::launcher_too_old("2.0.0"),
      EngineError::hash_mismatch("data/paks/core.pak"),
      EngineError::size_mismatch("core.pak"),
      EngineError::shorter_on_server("core.pak"),
      EngineError::disk_space(std::uint64_t{1} << 50, 12345),
      EngineError::unnamed_files({"a.txt", "b/c.txt"}),
      EngineError::arg_not_allowed("-Exec"),
      EngineError::not_local_disk("/mnt/share"),
      EngineError::busy(),
      EngineError::cancelled(),
      EngineError::not_installed(),
      EngineError::no_previous(),
      EngineError::io("renaming /x/current.tmp", denied),
      EngineError::io("writing /x/a.part", short_write),
  };
}

TEST(WorkerWire, EveryEngineErrorComesBackFieldForField) {
  for (const EngineError& sent : one_of_each_kind()) {
    SCOPED_TRACE(sent.message());
    auto got = decode_engine_error(encode_engine_error(sent));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->kind(), sent.kind());
    EXPECT_EQ(got->message(), sent.message());
    EXPECT_EQ(got->text(), sent.text());
    EXPECT_EQ(got->expected(), sent.expected());
    EXPECT_EQ(got->found(), sent.found());
    EXPECT_EQ(got->status_code(), sent.status_code());
    EXPECT_EQ(got->needed(), sent.needed());
    EXPECT_EQ(got->free_bytes(), sent.free_bytes());
    EXPECT_EQ(got->files(), sent.files());
    EXPECT_EQ(got->source().code, sent.source().code);
    EXPECT_EQ(got->source().debug_text(), sent.source().debug_text());
    if (sent.kind() == engine::ErrorKind::ManifestRefused) {
      EXPECT_EQ(got->manifest_error(), sent.manifest_error());
    }
  }
}

TEST(WorkerWire, AnythingShortOfAWholeMessageIsRefused) {
  for (const EngineError& sent : one_of_each_kind()) {
    const std::string whole = encode_engine_error(sent);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      EXPECT_FALSE(decode_engine_error(whole.substr(0, cut))) << sent.message() << " cut " << cut;
    }
    EXPECT_FALSE(decode_engine_error(whole + "x")) << sent.message();
  }
  // A count larger than the bytes that follow could ever hold.
  EXPECT_FALSE(decode_progress(std::string(40, '\xff')));
  EXPECT_FALSE(decode_request(std::string(1, '\x01') + std::string(200, '\xff')));
}

engine::CurrentLends some_lends() {
  engine::CurrentLends lends;
  lends.build = 7;
  lends.same_path = {true, false, false, true, true};
  lends.elsewhere = {{1, "old/b.pak"}, {2, "old/c d.pak"}};
  return lends;
}

// A manifest's files of every shape: a digest, a size past 4 GiB, and a
// sha256 text that is no digest (kept as written).
manifest::FileTable some_files() {
  const std::string digest(64, 'a');
  return manifest::FileTable{{"bin/quennith", 5, digest},
                             {"data/j\xe9r\xf4me.pak", std::uint64_t{5} << 32, digest},
                             {"odd.txt", 1, "NOT-HEX"}};
}

template <typename T>
void change(T& record);

engine::KeptCheck full_check() {
  engine::CheckedManifest check;
  change(check.manifest);
  check.manifest_url = *url::parse("http://127.0.0.1:4000/client/pre-alpha/manifest.json");
  check.signature = "untrusted comment: signature\nRWQ...\n";
  check.lent_by_current = some_lends();
  return check;
}

WorkerRequest full_request() {
  WorkerRequest request;
  request.job = WorkerJob::Apply;
  request.channel = "pre-alpha";
  request.download_base = "http://127.0.0.1:4000/";
  // Paths are bytes, not text: one that is not UTF-8 crosses unchanged.
  request.data_dir = std::string("/home/j\xe9r\xf4me/.local/share/quennith");
  request.install_dir = "/games/quennith client";
  request.trusted_keys =
      *manifest::trusted_keys({"untrusted comment: minisign public key 31444C524F574E51\n"
                               "RWRRTldPUkxEMbVZflQthAy8TBSrVyZ7KZxXTN5YxgIYyIvIWHhR7/gf\n"});
  request.earliest_issued_at = manifest::Instant{1790000000, 5};
  request.gateway = WorkerGateway{"http://127.0.0.1:4001", {"https://api.example", "dl", "pair"}};
  request.download_cap = std::uint64_t{512} * 1024;
  request.kept = full_check();
  return request;
}

// Whether two fields hold the same, a record's field by field along its
// list.
bool same(const engine::KeptCheck& a, const engine::KeptCheck& b);
template <typename T>
bool same(const std::optional<T>& a, const std::optional<T>& b);
template <typename T>
bool same(const T& a, const T& b) {
  if constexpr (base::FieldRecord<T>) {
    bool all = true;
    base::each_field([&](const auto&, const auto& x, const auto& y) { all = all && same(x, y); }, a,
                     b);
    return all;
  } else {
    return a == b;
  }
}
template <typename T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}
bool same(const engine::KeptCheck& a, const engine::KeptCheck& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}

template <typename Record>
void expect_same(const Record& got, const Record& sent) {
  base::each_field([&](const auto& field, const auto& x,
                       const auto& y) { EXPECT_TRUE(same(x, y)) << field.name; },
                   got, sent);
}

// A value unlike the default, for each type a field may have: a field of a
// new type fails to build here until it has one.
void change(WorkerJob& job) {
  job = WorkerJob::Rollback;
}
void change(engine::ErrorKind& kind) {
  kind = engine::ErrorKind::Io;
}
void change(manifest::ManifestError::Kind& kind) {
  kind = manifest::ManifestError::Kind::Path;
}
void change(engine::ProgressPhase& phase) {
  phase = engine::ProgressPhase::Finished;
}
void change(std::string& text) {
  using namespace std::string_literals;
  text = "a\0\xff b"s;
}
// Paths are bytes, not text: one that is not UTF-8 crosses unchanged.
void change(std::filesystem::path& path) {
  path = std::string("/home/j\xe9r\xf4me/quennith");
}
void change(std::uint64_t& number) {
  number = std::uint64_t{0x0102030405060708};
}
void change(std::uint32_t& number) {
  number = 0x01020304;
}
void change(std::uint16_t& number) {
  number = 0xffff;
}
// Negative ones, which cross as their two's complement.
void change(int& number) {
  number = -2;
}
void change(std::int64_t& number) {
  number = -1790000000;
}
void change(std::vector<manifest::TrustedKey>& keys) {
  keys = full_request().trusted_keys;
}
void change(std::vector<std::string>& texts) {
  texts = {"-a", "b c", ""};
}
void change(manifest::FileTable& files) {
  files = some_files();
}
void change(engine::KeptCheck& kept) {
  kept = full_check();
}
template <typename T>
void change(std::optional<T>& value);
template <typename T>
void change(T& record) {
  base::each_field([](const auto&, auto& field) { change(field); }, record);
}
template <typename T>
void change(std::optional<T>& value) {
  change(value.emplace());
}
// A manifest error has no empty value: any kind serves, and is changed.
void change(std::optional<manifest::ManifestError>& error) {
  error = manifest::ManifestError::not_canonical();
  change(*error);
}

// Each field of a record, alone changed from `bare`, comes back as sent
// and changes nothing else: the list that the encoder and the decoder walk
// names every field they send (and the guard beside the record holds the
// list to the record's members).
template <typename Record, typename Encode, typename Decode>
void expect_each_field_crosses_alone(const Record& bare, Encode encode, Decode decode) {
  for (std::size_t changed = 0; changed < base::field_count<Record>; ++changed) {
    Record sent = bare;
    std::size_t at = 0;
    std::string name;
    base::each_field(
        [&](const auto& field, auto& value) {
          if (at++ != changed) return;
          name = field.name;
          const auto before = value;
          change(value);
          EXPECT_FALSE(same(before, value)) << field.name << " has no value unlike its default";
        },
        sent);
    SCOPED_TRACE(name);
    auto got = decode(encode(sent));
    ASSERT_TRUE(got) << got.error();
    expect_same(*got, sent);
  }
}

TEST(WorkerWire, EachFieldOfARequestCrossesOnItsOwn) {
  expect_each_field_crosses_alone(WorkerRequest{}, encode_request, decode_request);
}

TEST(WorkerWire, EachFieldOfAnEngineErrorCrossesOnItsOwn) {
  expect_each_field_crosses_alone(EngineError::cancelled(), encode_engine_error,
                                  decode_engine_error);
}

TEST(WorkerWire, EachFieldOfAProgressReportCrossesOnItsOwn) {
  expect_each_field_crosses_alone(engine::Progress{}, encode_progress, decode_progress);
}

TEST(WorkerWire, ARequestComesBackWhole) {
  WorkerRequest bare;
  bare.job = WorkerJob::Rollback;
  bare.channel = "dev";
  bare.download_base = "https://dl.example/";
  for (const WorkerRequest& sent : {full_request(), bare}) {
    auto got = decode_request(encode_request(sent));
    ASSERT_TRUE(got) << got.error();
    expect_same(*got, sent);
  }
}

// The channel a WrongChannel found and the build whose lends the check saw
// take their bytes when there is none, as the wire has always carried them.
TEST(WorkerWire, AnAbsentValueThatKeepsItsPlaceTakesItsBytes) {
  EXPECT_EQ(encode_engine_error(EngineError::wrong_channel(std::nullopt, "dev")).size(),
            encode_engine_error(EngineError::wrong_channel(std::string(), "dev")).size());
  engine::CheckedManifest seen = *full_check();
  seen.lent_by_current.build = 0;
  engine::CheckedManifest unseen = seen;
  unseen.lent_by_current.build.reset();
  WorkerRequest with_seen;
  with_seen.kept = seen;
  WorkerRequest with_unseen;
  with_unseen.kept = unseen;
  EXPECT_EQ(encode_request(with_seen).size(), encode_request(with_unseen).size());
  auto got = decode_request(encode_request(with_unseen));
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->kept->lent_by_current.build.has_value());
}

// Fields set one by one can leave a refusal of a manifest without the
// manifest error that its readers take: such an error does not read.
TEST(WorkerWire, AManifestRefusalWithoutItsManifestErrorIsRefused) {
  EngineError refused = EngineError::manifest_refused(manifest::ManifestError::not_canonical());
  base::each_field(
      [](const auto&, auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>,
                                     std::optional<manifest::ManifestError>>) {
          value.reset();
        }
      },
      refused);
  EXPECT_FALSE(decode_engine_error(encode_engine_error(refused)));
}

// The manifest and the check are taken apart by position: a member added
// to either fails to build here until its list names it, and so crosses
// the wire.
TEST(WorkerWire, TheListsNameEveryMemberOfTheManifestAndTheCheck) {
  manifest::Manifest m;
  auto& [schema, product, channel, build, version, commit, config, issued_at, expires_at,
         min_launcher, exe, args, notes_url, blob_base, total_size, files] = m;
  std::size_t listed = 0;
  base::each_field([&](const auto&, auto&) { ++listed; }, m);
  EXPECT_EQ(listed, 16u);
  engine::CheckedManifest check;
  auto& [manifest_record, manifest_url, signature, lent_by_current] = check;
  listed = 0;
  base::each_field([&](const auto&, auto&) { ++listed; }, check);
  EXPECT_EQ(listed, 4u);
  (void)schema, (void)product, (void)channel, (void)build, (void)version, (void)commit;
  (void)config, (void)issued_at, (void)expires_at, (void)min_launcher, (void)exe, (void)args;
  (void)notes_url, (void)blob_base, (void)total_size, (void)files, (void)manifest_record;
  (void)manifest_url, (void)signature, (void)lent_by_current;
}

// The kinds the wire takes are the enum's, from its first to the one
// before End: each comes back, and the numbers around them are refused.
TEST(WorkerWire, TheJobKindsThatCrossAreThoseOfTheEnum) {
  using Number = std::underlying_type_t<WorkerJob>;
  for (auto n = static_cast<Number>(kFirstWorkerJob); n < static_cast<Number>(WorkerJob::End);
       ++n) {
    WorkerRequest sent;
    sent.job = static_cast<WorkerJob>(n);
    auto got = decode_request(encode_request(sent));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->job, sent.job);
  }
  for (const Number n : {Number{0}, static_cast<Number>(WorkerJob::End), Number{255}}) {
    WorkerRequest sent;
    sent.job = static_cast<WorkerJob>(n);
    EXPECT_FALSE(decode_request(encode_request(sent))) << int{n};
  }
}

TEST(WorkerWire, FramesAreWholeHoweverTheBytesArrive) {
  const engine::Progress report{300, 900, 4096, engine::ProgressPhase::Downloading};
  const std::string stream = worker_frame(WorkerFrame::Progress, encode_progress(report)) +
                             worker_frame(WorkerFrame::Stop) +
                             worker_frame(WorkerFrame::Done, encode_number(42));
  // Byte by byte, then all at once.
  for (const std::size_t step : {std::size_t{1}, stream.size()}) {
    WorkerFrameReader reader;
    std::vector<WorkerFrameReader::Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      reader.add(std::string_view(stream).substr(at, step));
      while (true) {
        auto frame = reader.next();
        ASSERT_TRUE(frame) << frame.error();
        if (!*frame) break;
        frames.push_back(std::move(**frame));
      }
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].tag, WorkerFrame::Progress);
    EXPECT_EQ(decode_progress(frames[0].payload).value(), report);
    EXPECT_EQ(frames[1].tag, WorkerFrame::Stop);
    EXPECT_TRUE(frames[1].payload.empty());
    EXPECT_EQ(frames[2].tag, WorkerFrame::Done);
    EXPECT_EQ(decode_number(frames[2].payload).value(), 42u);
  }
}

// The request of a large build is the one large frame, some 8 MiB for
// 100,000 files. It comes in the pieces a socket hands over, is gathered
// into one buffer of its length, and once handed out the reader, which the
// worker keeps through the whole job, holds no room of it.
TEST(WorkerWire, ALargeFrameIsGatheredOnceAndNotKeptByTheReader) {
  const std::string payload(std::size_t{8} << 20, 'q');
  const std::string stream =
      worker_frame(WorkerFrame::Request, payload) + worker_frame(WorkerFrame::Stop);
  constexpr std::size_t kPiece = 65536;
  constexpr std::size_t kSmall = 64;
  WorkerFrameReader reader;
  std::vector<WorkerFrameReader::Frame> frames;
  for (std::size_t at = 0; at < stream.size(); at += kPiece) {
    reader.add(std::string_view(stream).substr(at, kPiece));
    if (frames.empty()) {
      ASSERT_LE(reader.room(), payload.size() + kSmall) << "after " << at << " bytes";
    }
    while (true) {
      auto frame = reader.next();
      ASSERT_TRUE(frame) << frame.error();
      if (!*frame) break;
      frames.push_back(std::move(**frame));
      EXPECT_LE(reader.room(), kSmall);
    }
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].tag, WorkerFrame::Request);
  EXPECT_EQ(frames[0].payload, payload);
  EXPECT_EQ(frames[1].tag, WorkerFrame::Stop);
  EXPECT_LE(reader.room(), kSmall);
}

TEST(WorkerWire, AFrameLongerThanAnyMessageIsRefused) {
  WorkerFrameReader reader;
  reader.add(std::string("P") + std::string(8, '\xff'));
  EXPECT_FALSE(reader.next());
}

}  // namespace
}  // namespace install_worker
