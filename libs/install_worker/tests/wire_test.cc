#include "launcher/install/worker_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/keys.h"

namespace launcher {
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
  WorkerKeptCheck kept;
  using namespace std::string_literals;
  kept.manifest_bytes = "{\"schema\":1,\"x\":\"\0\xff\"}"s;
  kept.signature = "untrusted comment: signature\nRWQ...\n";
  kept.manifest_url = "http://127.0.0.1:4000/client/pre-alpha/manifest.json";
  kept.lent_by_current.build = 7;
  kept.lent_by_current.same_path = {true, false, false, true, true};
  kept.lent_by_current.elsewhere = {{1, "old/b.pak"}, {2, "old/c d.pak"}};
  request.kept = std::move(kept);
  return request;
}

TEST(WorkerWire, ARequestComesBackWhole) {
  WorkerRequest bare;
  bare.job = WorkerJob::Rollback;
  bare.channel = "dev";
  bare.download_base = "https://dl.example/";
  for (const WorkerRequest& sent : {full_request(), bare}) {
    auto got = decode_request(encode_request(sent));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->job, sent.job);
    EXPECT_EQ(got->channel, sent.channel);
    EXPECT_EQ(got->download_base, sent.download_base);
    EXPECT_EQ(got->data_dir, sent.data_dir);
    EXPECT_EQ(got->install_dir, sent.install_dir);
    EXPECT_EQ(got->trusted_keys, sent.trusted_keys);
    EXPECT_EQ(got->earliest_issued_at, sent.earliest_issued_at);
    EXPECT_EQ(got->gateway.has_value(), sent.gateway.has_value());
    if (got->gateway && sent.gateway) {
      EXPECT_EQ(got->gateway->address, sent.gateway->address);
      EXPECT_EQ(got->gateway->hosts.production_address, sent.gateway->hosts.production_address);
      EXPECT_EQ(got->gateway->hosts.download_host, sent.gateway->hosts.download_host);
      EXPECT_EQ(got->gateway->hosts.pairing_host, sent.gateway->hosts.pairing_host);
    }
    EXPECT_EQ(got->download_cap, sent.download_cap);
    ASSERT_EQ(got->kept.has_value(), sent.kept.has_value());
    if (got->kept && sent.kept) {
      EXPECT_EQ(got->kept->manifest_bytes, sent.kept->manifest_bytes);
      EXPECT_EQ(got->kept->signature, sent.kept->signature);
      EXPECT_EQ(got->kept->manifest_url, sent.kept->manifest_url);
      EXPECT_EQ(got->kept->lent_by_current.build, sent.kept->lent_by_current.build);
      EXPECT_EQ(got->kept->lent_by_current.same_path, sent.kept->lent_by_current.same_path);
      EXPECT_EQ(got->kept->lent_by_current.elsewhere, sent.kept->lent_by_current.elsewhere);
    }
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
}  // namespace launcher
