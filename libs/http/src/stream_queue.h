#pragma once

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "http/stream.h"

namespace http::detail {

// The queue between a stream's transfer thread (writer) and its reader.
// Both hold it; each side notices at once when the other is gone.
class StreamQueue {
 public:
  explicit StreamQueue(StreamShape shape) : shape_(shape) {}

  // Writer side.
  void set_head(const Answer& head);
  // False: the queue is full, pause and offer the bytes again later.
  bool offer(std::string_view bytes);
  bool has_room();
  bool closed();
  void attach(CURLM* multi);
  void finish(std::optional<Error> error);

  // Reader side. Waits for the head or the end; false with `error` set when
  // the transfer failed before its head.
  bool wait_head(Answer& head, Error& error);
  Piece next(std::chrono::milliseconds wait);
  void close();

  std::thread worker;

 private:
  StreamShape shape_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Answer> head_;
  std::deque<std::string> chunks_;
  bool finished_ = false;
  std::optional<Error> error_;
  bool closed_ = false;
  CURLM* multi_ = nullptr;
};

}  // namespace http::detail
