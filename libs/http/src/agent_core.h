#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "chunk_buffers.h"
#include "curl_handles.h"
#include "http/agent.h"
#include "worker_pool.h"

namespace http::detail {

// What every copy of an Agent shares: its settings and its idle slots.
class AgentCore {
 public:
  explicit AgentCore(AgentOptions options);

  const AgentOptions& options() const { return options_; }
  const ProxyChoice& proxy() const { return proxy_; }

  // An idle slot (with its open connections) or a new one; null when
  // libcurl cannot make one.
  std::unique_ptr<Slot> take();
  // Back to the idle set, for the next request to reuse its connections.
  void give_back(std::unique_ptr<Slot> slot);
  // The threads that run this agent's streamed transfers.
  WorkerPool& workers() { return workers_; }
  // The buffers its streams receive their chunks into, kept from one stream
  // to the next.
  const std::shared_ptr<ChunkBuffers>& chunk_buffers() const { return chunk_buffers_; }

 private:
  AgentOptions options_;
  ProxyChoice proxy_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> idle_;
  std::shared_ptr<ChunkBuffers> chunk_buffers_ = std::make_shared<ChunkBuffers>();
  WorkerPool workers_;
};

}  // namespace http::detail
