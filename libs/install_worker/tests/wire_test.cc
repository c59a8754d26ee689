#include "install_worker/wire.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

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

void change(manifest::Manifest& m);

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
bool same(const engine::CurrentLends& a, const engine::CurrentLends& b) {
  return a.build == b.build && a.same_path == b.same_path && a.elsewhere == b.elsewhere;
}
bool same(const engine::KeptCheck& a, const engine::KeptCheck& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  bool all = true;
  each_check_field(
      [&](std::string_view, const auto& x, const auto& y) {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, engine::CurrentLends>) {
          all = all && same(x, y);
        } else {
          all = all && x == y;
        }
      },
      *a, *b);
  return all;
}
template <typename T>
bool same(const T& a, const T& b);
template <typename T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}
template <typename T>
bool same(const T& a, const T& b) {
  if constexpr (requires { T::each_field([](std::string_view, auto&, auto&) {}, a, b); }) {
    bool all = true;
    T::each_field([&](std::string_view, const auto& x, const auto& y) { all = all && same(x, y); },
                  a, b);
    return all;
  } else {
    return a == b;
  }
}

// A value unlike the default, for each type a field may have: a field of a
// new type fails to build here until it has one.
void change(WorkerJob& job) {
  job = WorkerJob::Rollback;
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
void change(std::vector<manifest::TrustedKey>& keys) {
  keys = full_request().trusted_keys;
}
void change(manifest::Instant& at) {
  at = manifest::Instant{1790000000, 5};
}
void change(std::uint32_t& number) {
  number = 0x01020304;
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
void change(manifest::Manifest& m) {
  each_manifest_field([](std::string_view, auto& field) { change(field); }, m);
}
template <typename T>
void change(T& record) {
  T::each_field([](std::string_view, auto& field) { change(field); }, record);
}
template <typename T>
void change(std::optional<T>& value) {
  change(value.emplace());
}

// How many fields a record lists.
template <typename T>
std::size_t field_count() {
  T record{};
  std::size_t count = 0;
  T::each_field([&](std::string_view, auto&) { ++count; }, record);
  return count;
}

// Each field of the request, alone changed from a bare request, comes back
// as sent and changes nothing else: the list that the encoder and the
// decoder walk names every field they send.
TEST(WorkerWire, EachFieldOfARequestCrossesOnItsOwn) {
  const std::size_t fields = field_count<WorkerRequest>();
  for (std::size_t changed = 0; changed < fields; ++changed) {
    WorkerRequest sent;
    std::size_t at = 0;
    std::string name;
    WorkerRequest::each_field(
        [&](std::string_view field_name, auto& field) {
          if (at++ != changed) return;
          name = field_name;
          const auto before = field;
          change(field);
          EXPECT_FALSE(same(before, field)) << field_name << " has no value unlike its default";
        },
        sent);
    SCOPED_TRACE(name);
    auto got = decode_request(encode_request(sent));
    ASSERT_TRUE(got) << got.error();
    WorkerRequest::each_field([&](std::string_view field_name, const auto& x,
                                  const auto& y) { EXPECT_TRUE(same(x, y)) << field_name; },
                              *got, sent);
  }
}

TEST(WorkerWire, ARequestComesBackWhole) {
  WorkerRequest bare;
  bare.job = WorkerJob::Rollback;
  bare.channel = "dev";
  bare.download_base = "https://dl.example/";
  for (const WorkerRequest& sent : {full_request(), bare}) {
    auto got = decode_request(encode_request(sent));
    ASSERT_TRUE(got) << got.error();
    WorkerRequest::each_field([&](std::string_view field_name, const auto& x,
                                  const auto& y) { EXPECT_TRUE(same(x, y)) << field_name; },
                              *got, sent);
  }
}

// The manifest and the check are taken apart by position: a member added
// to either fails to build here until its list above names it, and so
// crosses the wire.
TEST(WorkerWire, TheListsNameEveryMemberOfTheManifestAndTheCheck) {
  manifest::Manifest m;
  auto& [schema, product, channel, build, version, commit, config, issued_at, expires_at,
         min_launcher, exe, args, notes_url, blob_base, total_size, files] = m;
  std::size_t listed = 0;
  each_manifest_field([&](std::string_view, auto&) { ++listed; }, m);
  EXPECT_EQ(listed, 16u);
  engine::CheckedManifest check;
  auto& [manifest_record, manifest_url, signature, lent_by_current] = check;
  listed = 0;
  each_check_field([&](std::string_view, auto&) { ++listed; }, check);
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

TEST(WorkerWire, AFrameLongerThanAnyMessageIsRefused) {
  WorkerFrameReader reader;
  reader.add(std::string("P") + std::string(8, '\xff'));
  EXPECT_FALSE(reader.next());
}

}  // namespace
}  // namespace install_worker
