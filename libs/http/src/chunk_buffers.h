#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace http::detail {

// Emptied chunk buffers that outlive the stream that filled them, for the
// agent's next stream. A download of many files opens a stream for each;
// without these each stream would allocate its queue's megabytes afresh and
// free them at its end, taking the heap's lock for every chunk: a transfer
// thread preempted while it holds that lock holds up every other thread of
// the process that allocates, the window's among them.
class ChunkBuffers {
 public:
  ChunkBuffers() = default;
  ChunkBuffers(const ChunkBuffers&) = delete;
  ChunkBuffers& operator=(const ChunkBuffers&) = delete;

  // An emptied buffer with its capacity kept, or a new empty one.
  std::string take();
  // Kept for a later take while the kept bytes stay under the bound; the
  // agent's streams never hold more at once than their queues allow, so
  // the bound only matters to an agent whose queues shrank.
  void give(std::string buffer);
  void give(std::vector<std::string>& buffers);
  // Frees what is kept.
  void drop();

 private:
  // Eight streams' full queues of 32 chunks of 256 KiB.
  static constexpr std::size_t kMostKeptBytes = std::size_t{64} << 20;

  std::mutex mutex_;
  std::vector<std::string> kept_;
  std::size_t kept_bytes_ = 0;
};

}  // namespace http::detail
