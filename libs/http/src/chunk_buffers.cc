#include "chunk_buffers.h"

#include <utility>

namespace http::detail {

std::string ChunkBuffers::take() {
  std::lock_guard lock(mutex_);
  if (kept_.empty()) return {};
  std::string buffer = std::move(kept_.back());
  kept_.pop_back();
  kept_bytes_ -= buffer.capacity();
  return buffer;
}

void ChunkBuffers::give(std::string buffer) {
  buffer.clear();
  // A short string's room is inside it: nothing worth keeping.
  if (buffer.capacity() <= std::string().capacity()) return;
  std::lock_guard lock(mutex_);
  if (kept_bytes_ + buffer.capacity() > kMostKeptBytes) return;
  kept_bytes_ += buffer.capacity();
  kept_.push_back(std::move(buffer));
}

void ChunkBuffers::give(std::vector<std::string>& buffers) {
  for (std::string& buffer : buffers) give(std::move(buffer));
  buffers.clear();
}

void ChunkBuffers::drop() {
  std::vector<std::string> freed;
  {
    std::lock_guard lock(mutex_);
    freed.swap(kept_);
    kept_bytes_ = 0;
  }
  // Freed here, once the lock is released.
}

}  // namespace http::detail
