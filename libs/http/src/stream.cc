#include "http/stream.h"

#include "stream_queue.h"

namespace http {
namespace detail {

void StreamQueue::set_head(const Answer& head) {
  std::lock_guard lock(mutex_);
  head_ = head;
  changed_.notify_all();
}

bool StreamQueue::offer(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (closed_) return true;  // nobody reads; the loop notices and ends
  if (chunks_.size() >= shape_.queue_chunks) return false;
  std::size_t piece = shape_.chunk_bytes == 0 ? bytes.size() : shape_.chunk_bytes;
  while (!bytes.empty()) {
    std::size_t n = std::min(piece, bytes.size());
    chunks_.emplace_back(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  changed_.notify_all();
  return true;
}

bool StreamQueue::has_room() {
  std::lock_guard lock(mutex_);
  return closed_ || chunks_.size() < shape_.queue_chunks;
}

bool StreamQueue::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void StreamQueue::attach(CURLM* multi) {
  std::lock_guard lock(mutex_);
  multi_ = multi;
}

void StreamQueue::finish(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  finished_ = true;
  error_ = std::move(error);
  changed_.notify_all();
}

bool StreamQueue::wait_head(Answer& head, Error& error) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return head_.has_value() || finished_; });
  if (head_) {
    head = *head_;
    return true;
  }
  error = error_.value_or(Error{ErrorKind::protocol, TimeoutKind::none, "the answer had no head"});
  return false;
}

Piece StreamQueue::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [this] { return !chunks_.empty() || finished_; });
  Piece piece;
  if (!chunks_.empty()) {
    piece.kind = Piece::Kind::chunk;
    piece.bytes = std::move(chunks_.front());
    chunks_.pop_front();
    // The writer may be paused on a full queue: wake its loop.
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  } else if (finished_) {
    piece.kind = error_ ? Piece::Kind::error : Piece::Kind::end;
    if (error_) piece.error = *error_;
  }
  return piece;
}

void StreamQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  chunks_.clear();
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
}

}  // namespace detail

Stream::Stream(Answer head, std::shared_ptr<detail::StreamQueue> queue)
    : head_(std::move(head)), queue_(std::move(queue)) {}

Stream::Stream(Stream&&) noexcept = default;

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    close();
    head_ = std::move(other.head_);
    queue_ = std::move(other.queue_);
  }
  return *this;
}

Stream::~Stream() {
  close();
}

Piece Stream::next(std::chrono::milliseconds wait) {
  if (!queue_) {
    return Piece{Piece::Kind::error, {}, {ErrorKind::cancelled, TimeoutKind::none, "closed"}};
  }
  return queue_->next(wait);
}

void Stream::close() {
  if (!queue_) return;
  queue_->close();
  // The transfer thread sees the close within one turn of its loop.
  if (queue_->worker.joinable()) queue_->worker.join();
  queue_.reset();
}

}  // namespace http
