#include "fetched_manifest.h"

#include <chrono>
#include <optional>

#include "engine/check.h"
#include "engine/download.h"
#include "http/stream.h"
#include "manifest/streamed.h"
#include "platform/text.h"
#include "small_fetch.h"

namespace engine {

namespace {

// Blocks of the body in flight between the transfer and the proof: a few,
// small, since the proof keeps up with any link.
constexpr http::StreamShape kShape{.chunk_bytes = std::size_t{64} << 10, .queue_chunks = 4};
// How long one wait for a block lasts; the transfer's own limits end a
// silent or endless body.
constexpr std::chrono::milliseconds kWait{1000};

// The body of one answer, block by block, as the proof asks for it.
class BodyPieces {
 public:
  explicit BodyPieces(http::Stream& stream) : stream_(stream) {}

  // The next block, an empty one at the end; false when the transfer failed.
  bool next(std::string& piece) {
    piece.clear();
    while (!ended_ && !failure_) {
      const http::Piece got = stream_.next(kWait);
      switch (got.kind) {
        case http::Piece::Kind::Chunk:
          if (got.bytes.empty()) continue;
          piece.assign(got.bytes);
          return true;
        case http::Piece::Kind::End:
          ended_ = true;
          break;
        case http::Piece::Kind::Error:
          failure_ = got.error;
          break;
        case http::Piece::Kind::Waiting:
          break;
      }
    }
    return !failure_;
  }

  // The rest of the body, read and dropped, so that the transfer ends as a
  // fetch of the whole body would: at its end, or with its failure.
  void drain() {
    std::string piece;
    while (next(piece) && !piece.empty()) {
    }
  }

  const std::optional<http::Error>& failure() const { return failure_; }

 private:
  http::Stream& stream_;
  bool ended_ = false;
  std::optional<http::Error> failure_;
};

// What the reading made of a manifest's body while it arrived.
struct StreamedBody {
  // Nothing: not read whole in the canonical form.
  std::optional<manifest::StreamedReading> reading;
  // The files the reading handed on, which also stand for their entries
  // in the text kept.
  manifest::FileTable files;
  manifest::ReadBack back;
};

// The manifest's body through the reading in pieces, with get_small's
// request and errors: a failed transfer, then a status other than 200.
base::Result<StreamedBody, EngineError> stream_manifest(const Downloader& downloader,
                                                        const url::Url& address) {
  const std::string url = address.href();
  http::Stream stream =
      TRY_MAP(downloader.agent.open(small_request(downloader, url), kShape), small_fetch_error);
  BodyPieces pieces(stream);
  StreamedBody body;
  const int status = stream.head().status;
  if (status == 200) {
    const std::optional<std::uint64_t> length = stream.head().content_length();
    if (length && *length <= kSmallFetchMaxBytes) body.files = table_for_text(*length);
    body.reading = manifest::read_manifest_streamed(
        [&](std::string& piece) { return pieces.next(piece); },
        [&](const manifest::FileView& file) { body.files.add(file.path, file.size, file.digest); },
        body.back);
  }
  pieces.drain();
  if (pieces.failure()) return base::fail(small_fetch_error(*pieces.failure()));
  if (status != 200) return base::fail(status_error(static_cast<std::uint16_t>(status), url));
  return body;
}

}  // namespace

manifest::FileTable table_for_text(std::uint64_t size) {
  manifest::FileTable files;
  files.reserve(static_cast<std::size_t>(size / 99 + 1), static_cast<std::size_t>(size));
  return files;
}

base::Result<FetchedManifest, EngineError> fetch_proven_manifest(
    const EngineConfig& config, const url::Url& manifest_address,
    const url::Url& signature_address) {
  StreamedBody body = TRY(stream_manifest(config.downloader, manifest_address));
  std::string signature = TRY(get_small(config.downloader, signature_address.href()));
  if (!platform::is_valid_utf8(signature)) {
    return base::fail(
        EngineError::manifest_refused(manifest::ManifestError::signature("signature is not text")));
  }
  // The signature goes first, on the digest of the one body fetched.
  if (auto signed_by =
          manifest::verify_signature_digest(config.trusted_keys, body.back.digest, signature);
      !signed_by) {
    return base::fail(EngineError::manifest_refused(std::move(signed_by).error()));
  }
  if (body.reading) {
    if (std::optional<manifest::Manifest> proven = manifest::prove_streamed(
            std::move(*body.reading), signature, config.trusted_keys, config.version)) {
      proven->files = std::move(body.files);
      return FetchedManifest{std::move(*proven), std::move(signature)};
    }
  }
  // What the reading did not prove is decided on the same body, given back
  // whole, in the order of the whole proof: a second download could bring
  // other bytes than those the first was judged by.
  const std::string bytes = manifest::whole_text(body.back, body.files);
  body = {};
  manifest::Manifest proven = TRY(verify_fetched(config, bytes, signature));
  return FetchedManifest{std::move(proven), std::move(signature)};
}

}  // namespace engine
