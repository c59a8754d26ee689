#pragma once

// Every byte the launcher takes from the download server passes through
// here: the download of one address into a partial file with resume,
// retries, cancellation and a guard against a silent connection (fetch),
// the fetch of a small text into memory (get_small), under the shared
// bandwidth cap.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/bandwidth.h"
#include "engine/error.h"
#include "engine/progress.h"
#include "http/agent.h"
#include "platform/clock.h"

namespace engine {

// Attempts of one fetch, and the wait before attempt n (n >= 1):
// kFirstBackoff << n, i.e. 0.5, 1, 2 and 4 s.
inline constexpr int kFetchAttempts = 5;
inline constexpr std::chrono::milliseconds kFirstBackoff{250};
// Bodies of get_small are capped at 16 MiB.
inline constexpr std::uint64_t kSmallFetchMaxBytes = 16777216;
// Under a bandwidth cap, chunks of 256 KiB received ahead of the limiter:
// 2 MiB at most.
inline constexpr std::size_t kCappedReadAheadChunks = 8;

// The engine's HTTP settings for one configuration. Copies share the
// agent's idle connections and the limiter.
struct Downloader {
  http::Agent agent;
  // Paces every fetch of this downloader; the launcher puts its one shared
  // limiter here.
  std::shared_ptr<BandwidthLimiter> limiter;
  // How long a fetch may go without receiving a byte; also the window over
  // which a connection must deliver at least quiet_minimum_bytes.
  std::chrono::milliseconds quiet_limit{30000};
  // Fewer bytes than this over a quiet_limit of waiting for the network is
  // a trickle, and counts as silence (time held back by the cap excluded).
  std::uint64_t quiet_minimum_bytes = 16384;
  // How long a fetch waits for the next chunk before it counts silence.
  std::chrono::milliseconds chunk_wait{200};
  // The back-off waits sleep on this clock; tests put a clock of their own here.
  platform::Clock* clock = &platform::system_clock();
  // A small fetch may take this long in all, however its bytes trickle.
  std::chrono::milliseconds small_fetch_limit{120000};
  // The player's stop request, which ends a small fetch at once (a fetch
  // has its own cancel flag); none: small fetches run to their limits. Must
  // outlive the downloader and its copies.
  const CancelFlag* stop = nullptr;
  // Chunks of 256 KiB received ahead of the writer without a cap: a long
  // queue keeps one fast download busy; downloads that overlap share the
  // link and need less each.
  std::size_t uncapped_read_ahead_chunks = http::StreamShape{}.queue_chunks;
  // Downloads that run at once under the cap. Each is paced at its share of
  // the cap: its connection buffers about a second of that share and its
  // read-ahead is a share of kCappedReadAheadChunks, so together they take
  // from the server no more ahead of the cap than one download would.
  std::size_t cap_sharers = 1;
};

// The client settings of the engine: the launcher's User-Agent
// (http::launcher_user_agent, "quennith-launcher/<this build's version>"),
// connect 15 s, answer head 30 s, body 6 h, no redirects, the environment's
// proxy unless `plain_local_base` (then none).
http::AgentOptions downloader_agent_options(bool plain_local_base);

// A downloader with those settings, a limiter of its own without a cap and
// a quiet limit of 30 s.
Downloader new_downloader(bool plain_local_base);

// Downloads `url` into `part_path` until it holds exactly `expected_size`
// bytes, resuming what the file already holds. `label` names the download in
// size errors; `progress` is told the bytes now in the file: what it held at
// the start of each attempt, then after each chunk once the cap has let that
// chunk through. Up to five
// attempts with back-off; the file is never deleted here, so the next call
// resumes. The file is opened without following a link at its last
// component.
base::Result<void, EngineError> fetch(const Downloader& downloader, std::string_view url,
                                      const std::filesystem::path& part_path,
                                      std::uint64_t expected_size, std::string_view label,
                                      const CancelFlag& cancel, const ProgressCallback& progress);

// One GET of `url` with Accept-Encoding "identity" and Cache-Control
// "no-cache"; the body of a 200, at most 16 MiB. 404: NotFound, another
// status: Status, a transport failure or a body over the cap: NoAnswer.
// Bounded like a fetch: NoAnswer after the quiet limit without a byte or
// after small_fetch_limit in all; Cancelled as soon as `stop` is set.
base::Result<std::string, EngineError> get_small(const Downloader& downloader,
                                                 std::string_view url);

}  // namespace engine
