// One download into a partial file, resumed from what the file holds. The
// partial file is never deleted here: whatever it holds is resumed by the
// next attempt or the next run, except where the server's answer shows that
// its bytes cannot be trusted, and then it is cut to nothing.

#include <algorithm>
#include <string>

#include "content_range.h"
#include "engine/download.h"
#include "platform/file.h"

namespace engine {
namespace {

struct FetchJob {
  const Downloader& downloader;
  std::string_view url;
  const std::filesystem::path& part_path;
  std::uint64_t expected;
  std::string_view label;
  const CancelFlag& cancel;
  const ProgressCallback& progress;

  void report(std::uint64_t bytes) const {
    if (progress) progress(bytes);
  }
  bool cancelled() const { return cancel.load(std::memory_order_relaxed); }

  std::string position(std::uint64_t done) const {
    return std::to_string(done) + " of " + std::to_string(expected);
  }

  base::Result<void, EngineError> empty(platform::File& file) const {
    return truncation_result(file.truncate(0), part_path);
  }
};

std::size_t sharers(const Downloader& downloader) {
  return std::max<std::size_t>(1, downloader.cap_sharers);
}

// Under a cap the transfer reads at most kCappedReadAheadChunks ahead of the
// limiter, shared among the downloads that run at once, so a stop or a kill
// loses little of what was received and the server sends little past what
// the cap allows; without one a longer queue keeps a fast link busy.
std::size_t read_ahead_chunks(const Downloader& downloader) {
  const bool capped = downloader.limiter && downloader.limiter->limit() > 0;
  if (!capped) return downloader.uncapped_read_ahead_chunks;
  return std::max<std::size_t>(1, kCappedReadAheadChunks / sharers(downloader));
}

// A download's share of `limit` among `sharers`; 0 without a cap. A cap too
// small to share still paces each download at one byte a second, not none.
std::uint64_t share_of_cap(std::uint64_t limit, std::size_t sharers) {
  if (limit == 0) return 0;
  return std::max<std::uint64_t>(1, limit / sharers);
}

EngineError transport_error(const http::Error& error) {
  if (error.kind == http::ErrorKind::Cancelled) return EngineError::cancelled();
  return EngineError::no_answer(error.message);
}

// The size the server announced against the size the manifest says.
base::Result<void, EngineError> check_announced(const FetchJob& job,
                                                std::optional<std::uint64_t> total) {
  if (!total || *total == job.expected) return {};
  if (*total < job.expected) return base::fail(EngineError::shorter_on_server(job.label));
  return base::fail(EngineError::size_mismatch(job.label));
}

base::Result<void, EngineError> receive(const FetchJob& job, platform::File& file,
                                        http::Stream& stream, std::uint64_t offset) {
  if (auto moved = file.seek(offset); !moved) {
    return base::fail(io_error("seeking", job.part_path, moved.error()));
  }
  const Downloader& d = job.downloader;
  std::uint64_t done = offset;
  // Two guards against a connection that holds the download without
  // delivering it: no byte at all for the quiet limit, or fewer than the
  // minimum over a window of that much waiting for the network. Only time
  // spent waiting for the next chunk counts, so a download that the
  // launcher's own cap (or a slow disk) holds back is never taken for a
  // trickle. The waits are real time: they are the network's.
  std::chrono::milliseconds quiet{0};
  std::chrono::steady_clock::duration waited{0};
  std::uint64_t window_bytes = 0;
  const auto went_quiet = [&] {
    return base::fail(EngineError::no_answer("the connection went quiet at " + job.position(done)));
  };
  while (true) {
    if (job.cancelled()) return base::fail(EngineError::cancelled());
    stream.set_queue_chunks(read_ahead_chunks(d));
    const auto asked = std::chrono::steady_clock::now();
    const http::Piece piece = stream.next(d.chunk_wait);
    waited += std::chrono::steady_clock::now() - asked;
    const bool flowing =
        piece.kind == http::Piece::Kind::Waiting || piece.kind == http::Piece::Kind::Chunk;
    if (flowing && waited >= d.quiet_limit) {
      const std::uint64_t window = window_bytes + piece.bytes.size();
      // The chunk that completes the file passes whatever its pace.
      if (window < d.quiet_minimum_bytes && done + piece.bytes.size() < job.expected) {
        return went_quiet();
      }
      waited = {};
      window_bytes = 0;
    }
    switch (piece.kind) {
      case http::Piece::Kind::Waiting:
        quiet += d.chunk_wait;
        if (quiet >= d.quiet_limit) return went_quiet();
        continue;
      case http::Piece::Kind::Error:
        if (piece.error.kind == http::ErrorKind::Cancelled) {
          return base::fail(EngineError::cancelled());
        }
        return base::fail(EngineError::no_answer("connection lost at " + job.position(done) + ": " +
                                                 piece.error.message));
      case http::Piece::Kind::End:
        if (done == job.expected) return {};
        return base::fail(EngineError::shorter_on_server(job.label));
      case http::Piece::Kind::Chunk:
        break;
    }
    const std::uint64_t n = piece.bytes.size();
    if (n > job.expected - done) {
      TRY_VOID(job.empty(file));
      return base::fail(EngineError::size_mismatch(job.label));
    }
    if (auto written = file.write_all(piece.bytes); !written) {
      return base::fail(io_error("writing", job.part_path, written.error()));
    }
    done += n;
    window_bytes += n;
    if (d.limiter && !d.limiter->pace(n, job.cancel)) {
      return base::fail(EngineError::cancelled());
    }
    // Told once the cap has let the chunk through, not as it is written:
    // downloads that start together each write a chunk at once, and a rate
    // measured from those would read several times the cap.
    job.report(done);
    quiet = std::chrono::milliseconds(0);
  }
}

base::Result<void, EngineError> attempt(const FetchJob& job) {
  // A link, FIFO, hard link or other user's file at the part's name is
  // replaced by a fresh part, never written through.
  auto file =
      TRY_MAP(platform::open_own_file(job.part_path), io_error_in("opening", job.part_path));
  std::uint64_t offset = TRY_MAP(file.size(), io_error_in("reading", job.part_path));
  if (offset > job.expected) {
    TRY_VOID(job.empty(file));
    offset = 0;
  }
  job.report(offset);
  if (offset == job.expected) return {};

  http::Request request;
  request.url = std::string(job.url);
  request.headers.push_back({"Accept-Encoding", "identity"});
  if (offset > 0) request.range = http::ByteRange{offset, std::nullopt};
  request.cancel = &job.cancel;
  // The connection then buffers about a second of this download's share
  // of the cap, set on its socket before it connects, not the megabytes the
  // system would let every connection hold ahead of the limiter: each of
  // the downloads that run at once would otherwise fill its own, and the
  // first seconds of a capped install would run at the link's full speed.
  if (job.downloader.limiter) {
    request.paced_rate = [limiter = job.downloader.limiter, n = sharers(job.downloader)] {
      return share_of_cap(limiter->limit(), n);
    };
  }
  // The read-ahead is bounded from the first byte under a cap.
  http::StreamShape shape;
  shape.queue_chunks = read_ahead_chunks(job.downloader);
  auto opened = job.downloader.agent.open(request, shape);
  if (!opened) return base::fail(transport_error(opened.error()));
  http::Stream& stream = *opened;
  const http::Answer& head = stream.head();

  switch (head.status) {
    case 200: {
      // A whole body of the wrong size is refused before the part is cut:
      // none of it would be written, and a portal or error page answering a
      // resumed download must not cost the bytes already fetched.
      TRY_VOID(check_announced(job, parse_decimal(head.header("Content-Length"))));
      // An empty file is left alone: cutting it is a no-op that would still
      // make ext4 flush the whole download when the file is closed.
      if (offset > 0) TRY_VOID(job.empty(file));
      offset = 0;
      job.report(0);
      break;
    }
    case 206: {
      const auto range = parse_content_range(head.header("Content-Range"));
      if (!range || range->first != offset) {
        TRY_VOID(job.empty(file));
        return base::fail(EngineError::no_answer("the server answered a different range"));
      }
      TRY_VOID(check_announced(job, range->total));
      break;
    }
    case 416: {
      TRY_VOID(job.empty(file));
      const auto total = parse_unsatisfied_range(head.header("Content-Range"));
      if (total && *total < job.expected) {
        return base::fail(EngineError::shorter_on_server(job.label));
      }
      return base::fail(EngineError::no_answer("range not satisfiable"));
    }
    default:
      return base::fail(status_error(static_cast<std::uint16_t>(head.status), job.url));
  }
  return receive(job, file, stream, offset);
}

}  // namespace

base::Result<void, EngineError> fetch(const Downloader& downloader, std::string_view url,
                                      const std::filesystem::path& part_path,
                                      std::uint64_t expected_size, std::string_view label,
                                      const CancelFlag& cancel, const ProgressCallback& progress) {
  const FetchJob job{downloader, url, part_path, expected_size, label, cancel, progress};
  EngineError last = EngineError::cancelled();
  for (int n = 0; n < kFetchAttempts; ++n) {
    if (job.cancelled()) return base::fail(EngineError::cancelled());
    if (n > 0) {
      const auto wait = kFirstBackoff * (1 << n);
      if (downloader.clock->sleep_for(wait, [&] { return job.cancelled(); })) {
        return base::fail(EngineError::cancelled());
      }
    }
    auto result = attempt(job);
    if (result) return {};
    if (result.error().ends_download()) return base::fail(std::move(result).error());
    last = std::move(result).error();
  }
  return base::fail(std::move(last));
}

}  // namespace engine
