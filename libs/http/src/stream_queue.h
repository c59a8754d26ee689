#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chunk_buffers.h"
#include "http/stream.h"

namespace http::detail {

// The queue between a stream's transfer thread (writer) and its reader.
// Both hold it; each side notices at once when the other is gone.
class StreamQueue {
 public:
  // `receive_bytes`: the most one receive of the transfer hands over; the
  // writer keeps that much room before it reads on. The chunks' buffers come
  // from `buffers` and go back there once the queue is done with them.
  StreamQueue(StreamShape shape, std::size_t receive_bytes, std::shared_ptr<ChunkBuffers> buffers)
      : shape_(shape), receive_bytes_(receive_bytes), buffers_(std::move(buffers)) {}
  StreamQueue(const StreamQueue&) = delete;
  StreamQueue& operator=(const StreamQueue&) = delete;
  ~StreamQueue();

  // Writer side.
  void set_head(const Answer& head);
  // Waits while the queue is full; false when the reader is gone or
  // `cancel` was set meanwhile.
  bool push(std::string_view bytes, const std::atomic<bool>* cancel);
  bool closed();
  void finish(std::optional<Error> error);

  // Reader side. Waits for the head or the end; false with `error` set when
  // the transfer failed before its head.
  bool wait_head(Answer& head, Error& error);
  Piece next(std::chrono::milliseconds wait);
  void set_queue_chunks(std::size_t chunks);
  void close();

  // The transfer's side says it has let go of the connection; the reader's
  // side waits for that before a close returns.
  void transfer_ended();
  void wait_transfer_end();

 private:
  // Bytes the queue may hold before the writer waits for room, and the
  // bytes below which a waiting writer goes on.
  std::size_t full_bytes() const;
  std::size_t resume_bytes() const;

  StreamShape shape_;
  std::size_t receive_bytes_;
  std::shared_ptr<ChunkBuffers> buffers_;
  std::size_t queued_bytes_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;  // for the reader: a chunk, the head or the end
  std::condition_variable room_;     // for the writer: room in the queue or a close
  bool reader_waiting_ = false;
  bool writer_waiting_ = false;
  std::optional<Answer> head_;
  std::deque<std::string> chunks_;
  std::vector<std::string> spare_;  // emptied buffers, their capacity kept
  std::string held_;                // the chunk the reader holds now
  bool finished_ = false;
  std::optional<Error> error_;
  bool closed_ = false;
  bool transfer_ended_ = false;
};

}  // namespace http::detail
