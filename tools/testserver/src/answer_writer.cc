/*
 * Turns a scripted answer into HTTP/1.1 bytes on a socket, including the delays, cuts and false
 * lengths a test asks for. The source is opened first, then an optional stall runs, the range and
 * headers are settled, the head is sent, and a sender loop delivers the body piece by piece. The
 * answer context supplies the deadline, an interruptible sleep and the byte counter, and every
 * planned wait goes through it. The final result tells the caller whether the connection can carry
 * another request.
 */
#include "answer_writer.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/text.h"
#include "request_reader.h"
#include "socket.h"

namespace testserver {
namespace {

using Clock = std::chrono::steady_clock;

// Upper limit of one write when the context sets no piece size. The deadline and the byte counter
// are handled only between pieces, so a larger value makes both coarser.
constexpr std::uint64_t kPiece = 1u << 20;

// Sleeps at most until the answer's deadline; false when the server stops or
// the deadline has come.
bool nap(AnswerContext& context, Millis wait) {
  // Rounds down to whole milliseconds, so less than 1 ms left counts as none. A 500 ms wait with
  // 200 ms left sleeps 200 ms and then returns false.
  auto left = std::chrono::duration_cast<Millis>(context.deadline - Clock::now());
  if (left.count() <= 0) return false;
  if (!context.sleep(std::min(wait, left))) return false;
  return Clock::now() < context.deadline;
}

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Where the body bytes come from: memory or an open file.
struct Source {
  // A view of the script's body, not a copy, so the script must outlive the source. It is used
  // only while `file` is not open; `size` holds for both.
  std::string_view bytes;
  platform::File file;
  std::uint64_t size = 0;
};

// Accepts digits only, over the whole text: "12" gives 12, while "", "-1", "12x" and a value
// beyond 64 bits give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// An offset and a count, unlike HTTP's inclusive end: "bytes=2-5" becomes {2, 4}.
struct Slice {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

enum class RangeOutcome { Whole, Partial, Unsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else serves the whole.
RangeOutcome pick_range(std::string_view range, std::uint64_t size, Slice& slice) {
  constexpr std::string_view kPrefix = "bytes=";
  if (range.substr(0, kPrefix.size()) != kPrefix) return RangeOutcome::Whole;
  range.remove_prefix(kPrefix.size());
  if (range.find(',') != std::string_view::npos) return RangeOutcome::Whole;
  std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return RangeOutcome::Whole;
  auto first = number(range.substr(0, dash));
  auto last = number(range.substr(dash + 1));
  if (!first) {
    // "bytes=-", "bytes=-0" and an unreadable suffix length are ignored, not refused.
    if (!last || *last == 0) return RangeOutcome::Whole;
    // The last n bytes: of 10, "bytes=-3" gives {7, 3} and "bytes=-50" gives {0, 10}. Only an
    // empty source makes n zero here.
    std::uint64_t n = std::min(*last, size);
    if (n == 0) return RangeOutcome::Unsatisfiable;
    slice = {size - n, n};
    return RangeOutcome::Partial;
  }
  // Tells an absent end, which is valid as in "bytes=5-", from one that is unreadable or lies
  // before the start.
  if (!range.substr(dash + 1).empty() && (!last || *last < *first)) return RangeOutcome::Whole;
  // Must come before the next line: it rules out size 0, where size - 1 would wrap around.
  if (*first >= size) return RangeOutcome::Unsatisfiable;
  // An end past the source is cut: "bytes=4-99" of 10 bytes ends at 9 and gives {4, 6}.
  std::uint64_t end = last ? std::min(*last, size - 1) : size - 1;
  slice = {*first, end - *first + 1};
  return RangeOutcome::Partial;
}

// Names match without regard to case, and a match is overwritten in place, so of two script
// headers with the same name the later one wins.
void set_header(std::vector<Header>& headers, std::string name, std::string value) {
  for (Header& h : headers) {
    if (platform::equals_ignoring_ascii_case(h.name, name)) {
      h.value = std::move(value);
      return;
    }
  }
  headers.push_back({std::move(name), std::move(value)});
}

// Sends body bytes [from, from + count) of the source honouring the script's
// pacing, stall and close; returns the bytes sent and whether all went.
struct Sent {
  std::uint64_t bytes = 0;
  bool all = false;
};

// Each round of the loop checks the limits, shrinks the next piece to the nearest one, then writes
// and counts it. It keeps references, so script, source and context must outlive it. Pacing time
// starts at construction.
class BodySender {
 public:
  BodySender(int fd, const Script& script, const Source& source, AnswerContext& context)
      : fd_(fd), script_(script), source_(source), context_(context), start_(Clock::now()) {}

  // Sends `count` bytes starting at source offset `from`; for an endless body
  // the source repeats.
  Sent send(std::uint64_t from, std::uint64_t count, bool endless) {
    Sent sent;
    while (endless || sent.bytes < count) {
      if (Clock::now() >= context_.deadline) return sent;
      // Checked before the subtraction further down, which therefore cannot go below zero.
      if (script_.close_after && total_ >= *script_.close_after) return sent;
      // Happens once per answer. With stall_after 0 it comes before the first byte; a body that
      // ends at or before stall_after finishes without it.
      if (!stalled_ && script_.stall_mid_body.count() > 0 && total_ >= script_.stall_after) {
        stalled_ = true;
        if (!nap(context_, script_.stall_mid_body)) return sent;
      }
      const std::uint64_t largest = context_.piece_bytes > 0 ? context_.piece_bytes : kPiece;
      std::uint64_t piece = endless ? largest : std::min(largest, count - sent.bytes);
      if (script_.close_after) piece = std::min(piece, *script_.close_after - total_);
      // Ends the piece exactly at the stall point: with stall_after 1000, the first pieces add up
      // to 1000 bytes and the silence follows.
      if (!stalled_ && script_.stall_mid_body.count() > 0 && script_.stall_after > total_) {
        piece = std::min(piece, script_.stall_after - total_);
      }
      if (script_.bytes_per_second > 0) {
        // About a fiftieth of a second's worth: 2000 bytes at 100000 per second. Rates below 50
        // would give 0 and never advance, hence the minimum of 1.
        piece = std::min(piece, std::max<std::uint64_t>(1, script_.bytes_per_second / 50));
        // Reckoned from the start and the total, so small delays do not add up: 50000 bytes at
        // 100000 per second put the next piece at 500 ms. Time spent in a mid-body stall counts as
        // elapsed, so the sender catches up afterwards.
        auto due = start_ + std::chrono::microseconds(total_ * 1000000 / script_.bytes_per_second);
        auto now = Clock::now();
        if (due > now) {
          // The cast rounds down; the extra millisecond avoids waking early and looping on waits
          // of zero.
          auto wait = std::chrono::duration_cast<Millis>(due - now) + Millis(1);
          if (!nap(context_, wait)) return sent;
          continue;
        }
      }
      if (!write_piece(from + sent.bytes, piece)) return sent;
      sent.bytes += piece;
      total_ += piece;
      context_.count(piece);
    }
    sent.all = true;
    return sent;
  }

 private:
  bool write_piece(std::uint64_t offset, std::uint64_t length) {
    // Reached only for an endless answer with nothing to repeat. It also keeps the modulo below
    // from dividing by zero.
    if (source_.size == 0) {
      static constexpr char kFiller[4096] = {};
      while (length > 0) {
        std::uint64_t n = std::min<std::uint64_t>(length, sizeof kFiller);
        if (!send_all(fd_, std::string_view(kFiller, n))) return false;
        length -= n;
      }
      return true;
    }
    while (length > 0) {
      // Wraps round for endless bodies: with 10 bytes, offset 25 starts at 5, sends at most 5, and
      // goes on from 0.
      std::uint64_t at = offset % source_.size;
      std::uint64_t n = std::min(length, source_.size - at);
      bool ok = source_.file.is_open() ? send_file_range(fd_, source_.file.fd(), at, n)
                                       : send_all(fd_, source_.bytes.substr(at, n));
      if (!ok) return false;
      offset += n;
      length -= n;
    }
    return true;
  }

  int fd_;
  const Script& script_;
  const Source& source_;
  AnswerContext& context_;
  Clock::time_point start_;
  std::uint64_t total_ = 0;
  bool stalled_ = false;
};

}  // namespace

// Returns true only if the connection may serve another request: the whole answer went out and its
// end is clear from its length.
bool write_answer(int fd, const Seen& request, const Script& script, AnswerContext& context) {
  Source source;
  if (script.file) {
    if (auto file = platform::open_file(*script.file, platform::read_only())) {
      if (auto size = file->size()) {
        source.size = *size;
        source.file = std::move(*file);
      }
    }
    // Also taken when the file opened but its size could not be read. This reply ignores the
    // script's status, headers and stalls.
    if (!source.file.is_open()) {
      send_all(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
      return false;
    }
  } else {
    source.bytes = script.body;
    source.size = script.body.size();
  }

  if (script.stall_before_head.count() > 0) {
    if (!nap(context, script.stall_before_head)) return false;
  }

  int status = script.status;
  Slice slice{0, source.size};
  std::vector<Header> headers;
  if (script.ranges && status == 200) {
    headers.push_back({"Accept-Ranges", "bytes"});
    if (auto range = request.header("Range")) {
      switch (pick_range(*range, source.size, slice)) {
        case RangeOutcome::Whole:
          break;
        case RangeOutcome::Partial:
          status = 206;
          // Content-Range names the last byte inclusively, so {4, 6} of 10 reads "bytes 4-9/10".
          headers.push_back({"Content-Range", "bytes " + std::to_string(slice.first) + "-" +
                                                  std::to_string(slice.first + slice.length - 1) +
                                                  "/" + std::to_string(source.size)});
          break;
        case RangeOutcome::Unsatisfiable:
          status = 416;
          slice = {0, 0};
          headers.push_back({"Content-Range", "bytes */" + std::to_string(source.size)});
          break;
      }
    }
  }

  bool head_only = request.method == "HEAD";
  // With no length, a different announced length or an early cut, the client cannot tell where the
  // answer ends, so only closing can mark it.
  bool keep =
      !script.close && !script.endless && !script.close_after && !script.announced_length &&
      !platform::equals_ignoring_ascii_case(request.header("Connection").value_or(""), "close");
  if (!script.endless) {
    std::uint64_t announced = script.announced_length.value_or(slice.length);
    headers.insert(headers.begin(), {"Content-Length", std::to_string(announced)});
  }
  if (!keep) headers.push_back({"Connection", "close"});
  // Applied last so that a script can replace even Content-Length. `keep` is already settled, so a
  // Connection header set here changes the text sent, not the returned decision.
  for (const Header& h : script.headers) set_header(headers, h.name, h.value);

  std::string head =
      "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
  for (const Header& h : headers) head += h.name + ": " + h.value + "\r\n";
  head += "\r\n";
  if (!send_all(fd, head)) return false;
  // The head still announces the length of the body that is left out.
  if (head_only) return keep;

  BodySender sender(fd, script, source, context);
  Sent sent = sender.send(slice.first, slice.length, script.endless);
  // After a body cut short, the client would take the next answer for the missing bytes, so the
  // connection is not kept.
  return keep && sent.all;
}

}  // namespace testserver
