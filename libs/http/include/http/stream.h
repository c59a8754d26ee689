#pragma once

// A body read from another thread. Agent::open returns once the head is in;
// a transfer thread then fills a small bounded queue, pausing the transfer
// while the queue is full. Both ends own the queue: dropping the Stream ends
// the transfer and closes its socket at once, whatever the server does.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "http/answer.h"
#include "http/error.h"

namespace http {

namespace detail {
class StreamQueue;
}

struct StreamShape {
  std::size_t chunk_bytes = 262144;  // largest chunk handed out
  // Chunks buffered ahead of the reader. Waking a sleeping thread takes a
  // few hundred microseconds on a busy machine, in which a loopback link
  // moves about a MiB; with 8 MiB in flight neither side waits for the
  // other's wake-up, with 2 MiB a 1 GiB download ran at half speed.
  std::size_t queue_chunks = 32;
};
// However the transfer cuts the body, the bytes taken from the connection
// and not yet handed to the reader stay within queue_chunks * chunk_bytes:
// the transfer thread keeps room in the queue for one more receive buffer
// before it reads on.

struct Piece {
  enum class Kind {
    Chunk,    // bytes holds the next part of the body
    End,      // the body ended as the server framed it
    Error,    // the transfer failed; error says why
    Waiting,  // nothing arrived within the wait
  };
  Kind kind = Kind::Waiting;
  // Valid until the next call of next() or close() on its stream: the
  // buffers go round, so a long body costs no allocation per chunk.
  std::string_view bytes;
  Error error{};
};

class Stream {
 public:
  Stream(Answer head, std::shared_ptr<detail::StreamQueue> queue);
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  const Answer& head() const { return head_; }
  // Waits at most `wait` for the next piece. After end or error every later
  // call returns the same end or error.
  Piece next(std::chrono::milliseconds wait);
  // Changes how many chunks may wait ahead of the reader, from now on (a
  // queue already longer is not cut; the transfer waits until it is back
  // under). Any thread, any time.
  void set_queue_chunks(std::size_t chunks);
  // Ends the transfer now; the destructor does the same.
  void close();

 private:
  Answer head_;
  std::shared_ptr<detail::StreamQueue> queue_;
};

}  // namespace http
