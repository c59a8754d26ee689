#include "http/stream.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "stream_queue.h"

namespace http {
namespace detail {

constexpr std::chrono::milliseconds kReaderLook{10};

StreamQueue::~StreamQueue() {
  // Both sides have let go: nothing else touches the buffers now.
  for (std::string& chunk : chunks_) spare_.push_back(std::move(chunk));
  spare_.push_back(std::move(held_));
  buffers_->give(spare_);
}

void StreamQueue::set_head(const Answer& head) {
  std::lock_guard lock(mutex_);
  head_ = head;
  changed_.notify_all();
}

std::size_t StreamQueue::full_bytes() const {
  // The queue holds queue_chunks chunks' worth of bytes, however the
  // transfer cuts them. Room for the next receive stays free, so the bytes
  // out of the connection and not yet handed out never pass that.
  const std::size_t chunk = shape_.chunk_bytes > 0 ? shape_.chunk_bytes : receive_bytes_;
  const std::size_t capacity = std::max<std::size_t>(1, shape_.queue_chunks) * chunk;
  return capacity > receive_bytes_ ? capacity - receive_bytes_ : 0;
}

std::size_t StreamQueue::resume_bytes() const {
  // Once full, wait until half is free: fewer, longer runs of each side
  // instead of one wake-up per chunk.
  const std::size_t chunk = shape_.chunk_bytes > 0 ? shape_.chunk_bytes : receive_bytes_;
  return std::min(full_bytes(), shape_.queue_chunks / 2 * chunk);
}

bool StreamQueue::push(std::string_view bytes, const std::atomic<bool>* cancel) {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  std::size_t piece = shape_.chunk_bytes == 0 ? bytes.size() : shape_.chunk_bytes;
  while (!bytes.empty()) {
    std::size_t n = std::min(piece, bytes.size());
    std::string buffer;
    const bool spared = !spare_.empty();
    if (spared) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
    // Copy without the lock: a reader must never sleep on it for the
    // duration of a memcpy.
    lock.unlock();
    if (!spared) buffer = buffers_->take();
    buffer.assign(bytes.data(), n);
    lock.lock();
    if (closed_) return false;
    chunks_.push_back(std::move(buffer));
    queued_bytes_ += n;
    bytes.remove_prefix(n);
  }
  if (reader_waiting_ && chunks_.size() >= std::max<std::size_t>(1, shape_.queue_chunks / 2)) {
    changed_.notify_one();
  }
  // The transfer thread belongs to this stream alone, so it simply waits
  // here before it reads on: pausing libcurl instead halves the speed on a
  // fast link.
  if (queued_bytes_ > full_bytes()) {
    writer_waiting_ = true;
    while (!closed_ && queued_bytes_ > resume_bytes()) {
      if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) break;
      room_.wait_for(lock, std::chrono::milliseconds(20));
    }
    writer_waiting_ = false;
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
  }
  return !closed_;
}

void StreamQueue::set_queue_chunks(std::size_t chunks) {
  std::lock_guard lock(mutex_);
  shape_.queue_chunks = chunks;
  room_.notify_all();
}

bool StreamQueue::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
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
  error = error_.value_or(Error{ErrorKind::Protocol, TimeoutKind::None, "the answer had no head"});
  return false;
}

Piece StreamQueue::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The writer wakes a sleeping reader only once half the queue is full (a
  // wake-up costs more than a chunk takes on a fast link); the reader looks
  // by itself every few milliseconds, so a trickle still flows.
  auto until = std::chrono::steady_clock::now() + wait;
  while (chunks_.empty() && !finished_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    reader_waiting_ = true;
    changed_.wait_for(lock, std::min(left, kReaderLook));
    reader_waiting_ = false;
  }
  Piece piece;
  if (!chunks_.empty()) {
    held_.clear();
    spare_.push_back(std::move(held_));
    held_ = std::move(chunks_.front());
    chunks_.pop_front();
    queued_bytes_ -= held_.size();
    piece.kind = Piece::Kind::Chunk;
    piece.bytes = held_;
    if (writer_waiting_ && queued_bytes_ <= resume_bytes()) room_.notify_one();
  } else if (finished_) {
    piece.kind = error_ ? Piece::Kind::Error : Piece::Kind::End;
    if (error_) piece.error = *error_;
  }
  return piece;
}

void StreamQueue::close() {
  std::vector<std::string> emptied;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (std::string& chunk : chunks_) emptied.push_back(std::move(chunk));
    chunks_.clear();
    queued_bytes_ = 0;
    emptied.insert(emptied.end(), std::make_move_iterator(spare_.begin()),
                   std::make_move_iterator(spare_.end()));
    spare_.clear();
    room_.notify_all();
  }
  buffers_->give(emptied);
}

void StreamQueue::transfer_ended() {
  std::lock_guard lock(mutex_);
  transfer_ended_ = true;
  changed_.notify_all();
}

void StreamQueue::wait_transfer_end() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return transfer_ended_; });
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
    return Piece{Piece::Kind::Error, {}, {ErrorKind::Cancelled, TimeoutKind::None, "closed"}};
  }
  return queue_->next(wait);
}

void Stream::set_queue_chunks(std::size_t chunks) {
  if (queue_) queue_->set_queue_chunks(chunks);
}

void Stream::close() {
  if (!queue_) return;
  queue_->close();
  // The transfer thread sees the close within one turn of its loop.
  queue_->wait_transfer_end();
  queue_.reset();
}

}  // namespace http
