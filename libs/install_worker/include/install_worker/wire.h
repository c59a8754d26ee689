#pragma once

// What the launcher and its install worker say to each other over the
// worker's socket. Every message is a frame: a tag byte, the payload's
// length as eight bytes (least significant first), the payload. Numbers
// inside are the same eight bytes; a text is its length, then its bytes,
// so paths that are not UTF-8 and manifests of any size cross unchanged.
//
// The launcher sends the request once, then a stop or a new download cap
// whenever the player asks; the worker sends progress reports, then the
// job's end: the build number or the engine's error, field for field.
// Under a cap, the worker counts each chunk it receives into the launcher's
// limiter and waits as long as the launcher answers, so that one cap
// governs the downloads of both.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fields.h"
#include "base/result.h"
#include "engine/check.h"
#include "engine/error.h"
#include "engine/progress.h"
#include "gateway/address.h"
#include "manifest/keys.h"
#include "manifest/records.h"
#include "manifest/time.h"

namespace install_worker {

// The jobs a worker runs. `End` is no job: it marks the end of the list, so
// that the wire takes exactly the jobs named above it; a new job goes just
// above it.
enum class WorkerJob : std::uint8_t { Apply = 1, Repair = 2, Rollback = 3, End };
inline constexpr auto kFirstWorkerJob = WorkerJob::Apply;

// Each record that crosses lists its fields once, beside its struct, in
// wire order (base/fields.h): the encoder, the decoder and the wire test
// all walk that list, so a field added to the record and to the list
// crosses the wire with nothing else to write, and one added to the record
// alone stops the build.

// The gateway a download address is judged against, by value: its address
// and the hosts it was built with.
struct WorkerGateway {
  std::string address;
  gateway::GatewayHosts hosts;

  static constexpr auto fields() {
    return base::fields(base::field("address", &WorkerGateway::address),
                        base::field("hosts", &WorkerGateway::hosts));
  }
};

// Everything an install job's engine configuration is made of, beside what
// the worker sets itself (its own downloader, limiter and stop).
struct WorkerRequest {
  WorkerJob job = WorkerJob::Apply;
  std::string channel;
  std::string download_base;
  std::filesystem::path data_dir;
  std::filesystem::path install_dir;
  std::vector<manifest::TrustedKey> trusted_keys;
  std::optional<manifest::Instant> earliest_issued_at;
  std::optional<WorkerGateway> gateway;
  std::uint64_t download_cap = 0;
  // Apply only: shared with the launcher's, never copied. It crosses in the
  // form the engine installs from: the manifest's record, never its text
  // made again, which the worker would only parse and prove again. The
  // launcher's check proved it, with the keys the request carries; a proof
  // in the worker would guard against nothing the launcher could not do
  // itself, and cost a parse and a signature check of the whole manifest at
  // every job.
  engine::KeptCheck kept;

  static constexpr auto fields() {
    return base::fields(base::field("job", &WorkerRequest::job),
                        base::field("channel", &WorkerRequest::channel),
                        base::field("download_base", &WorkerRequest::download_base),
                        base::field("data_dir", &WorkerRequest::data_dir),
                        base::field("install_dir", &WorkerRequest::install_dir),
                        base::field("trusted_keys", &WorkerRequest::trusted_keys),
                        base::field("earliest_issued_at", &WorkerRequest::earliest_issued_at),
                        base::field("gateway", &WorkerRequest::gateway),
                        base::field("download_cap", &WorkerRequest::download_cap),
                        base::field("kept", &WorkerRequest::kept));
  }
};

// The frame tags.
enum class WorkerFrame : std::uint8_t {
  Request = 'Q',   // launcher: the request
  Stop = 'S',      // launcher: the player's stop
  Cap = 'C',       // launcher: the download cap changed
  Wait = 'W',      // launcher: the wait for a chunk the worker counted
  Count = 'B',     // worker: a chunk's bytes, to count under the cap
  Progress = 'P',  // worker: a progress report
  Done = 'D',      // worker: the job ended with this build number
  Failed = 'E',    // worker: the job ended with this error
};

// Frames over this size are refused: no request or answer comes near it.
// The largest, a request, carries a manifest and its signature, at most
// 16 MiB each as a check fetches them, and what the current build lends,
// which names at most the paths of another such manifest. A frame's buffer
// is reserved whole from its head, so this is also the most that a head
// which does not read right can make a reader reserve.
inline constexpr std::uint64_t kLargestWorkerFrame = std::uint64_t{256} << 20;

// One frame, ready to send.
std::string worker_frame(WorkerFrame tag, std::string_view payload = {});

// Cuts whole frames out of the bytes received so far. A frame's payload is
// gathered into a buffer of exactly the length its head gives, and that
// buffer is what next() hands out: the request, which for a build of a
// hundred thousand files is some 8 MiB, is never grown in steps nor copied
// out whole, and the reader keeps no room of it once it is handed out.
class WorkerFrameReader {
 public:
  struct Frame {
    WorkerFrame tag;
    std::string payload;
  };
  void add(std::string_view bytes);
  // The next whole frame; none while it is still arriving. An error for a
  // frame over kLargestWorkerFrame, after which nothing more is read.
  base::Result<std::optional<Frame>, std::string> next();
  // The bytes of memory the reader holds for the frame under way, beside
  // whole frames not yet taken: a worker keeps its reader for the whole
  // job, so this is what the request may cost it after.
  std::size_t room() const { return head_.capacity() + payload_.capacity(); }

 private:
  // The frame under way: its head as far as it has come, then its payload,
  // reserved once the head is whole.
  std::string head_;
  std::string payload_;
  std::uint64_t payload_size_ = 0;
  std::deque<Frame> whole_;
  bool refused_ = false;
};

std::string encode_request(const WorkerRequest& request);
base::Result<WorkerRequest, std::string> decode_request(std::string_view payload);

std::string encode_progress(const engine::Progress& progress);
base::Result<engine::Progress, std::string> decode_progress(std::string_view payload);

std::string encode_number(std::uint64_t number);
base::Result<std::uint64_t, std::string> decode_number(std::string_view payload);

// Two numbers: a chunk's number and its bytes, or its number and its wait
// in nanoseconds.
std::string encode_pair(std::uint64_t first, std::uint64_t second);
base::Result<std::pair<std::uint64_t, std::uint64_t>, std::string> decode_pair(
    std::string_view payload);

std::string encode_engine_error(const engine::EngineError& error);
base::Result<engine::EngineError, std::string> decode_engine_error(std::string_view payload);

}  // namespace install_worker
