#pragma once

#include <string_view>

#include "base/result.h"
#include "curl_handles.h"
#include "http/agent.h"

namespace http::detail {

// Who takes what a transfer receives. All calls come on the transfer's
// thread, from inside libcurl's callbacks or its loop.
class Consumer {
 public:
  enum class Take { All, Stop };

  virtual ~Consumer() = default;
  // The final status line and headers. stop: end the transfer, no error.
  virtual Flow head(const Answer& head) = 0;
  // Body bytes. May block to hold the transfer; stop ends it (as a cancel
  // when the cancel flag is set or the receiver is gone).
  virtual Take data(std::string_view bytes) = 0;
  // The receiving side is gone: end at once.
  virtual bool abandoned() { return false; }
};

struct TransferSettings {
  const AgentOptions* options = nullptr;
  const ProxyChoice* proxy = nullptr;
};

// Runs one request to its end on `slot`, on this thread. Returns the head
// (body in the consumer), with complete = false when the consumer stopped.
base::Result<Answer, Error> run_transfer(Slot& slot, const Request& request,
                                         const TransferSettings& settings, Consumer& consumer);

}  // namespace http::detail
